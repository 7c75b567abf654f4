// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders as the desktop names them (xdg-user-dirs); what is known of running processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "platform/LoadedLibrary.h"
#include "platform/ProcessName.h"
#include "platform/UserFolders.h"

namespace {

namespace platform = tirsolet::platform;

// Paths in a case are relative because the home folder is a fresh temporary one, unknown when the
// table is built; the test joins them to it.
struct MusicCase {
  const char* Name;
  const char* UserDirs;                // the user-dirs.dirs file; null: no file
  std::optional<std::string> Environ;  // XDG_MUSIC_DIR in the environment
  const char* Expected;                // under the home folder; "" the music folder is unknown
};

void PrintTo(const MusicCase& c, std::ostream* out) { *out << c.Name; }

// Shares its name with the function under test, so calls to that function stay qualified with
// `platform::`.
class MusicFolder : public testing::TestWithParam<MusicCase> {};

TEST_P(MusicFolder, IsWhatXdgUserDirSaysAndExists) {
  const MusicCase& c = GetParam();
  TempFolder home;
  // "Musik" is left out on purpose: the MissingFolder case names it and expects no music folder.
  for (const char* folder : {"Música", "Sounds", "a \"q\" b", ".config"})
    ASSERT_EQ(mkdir(home.File(folder).c_str(), 0700), 0);
  // Null and "" differ: null leaves the file out, "" writes an empty one.
  if (c.UserDirs != nullptr) WriteWholeFile(home / ".config/user-dirs.dirs", c.UserDirs);
  const EnvOverride homeVar("HOME", home.Path());
  // Unset so that a value from the tester's own session cannot lead the lookup away from `.config`
  // under the temporary home.
  const EnvOverride config("XDG_CONFIG_HOME", std::nullopt);
  const EnvOverride music("XDG_MUSIC_DIR",
                          c.Environ ? std::optional(home / *c.Environ) : std::nullopt);
  // "Sounds" becomes the home path plus "/Sounds", while "" stays empty instead of turning into
  // the home folder itself.
  const std::string expected = *c.Expected != '\0' ? home / c.Expected : "";
  EXPECT_EQ(platform::MusicFolder(), expected);
  // With no music folder known, sounds go to the home folder: MissingFolder expects "" above and
  // the home path here.
  EXPECT_EQ(platform::SoundsFolder(), expected.empty() ? home.Path() : expected);
}

// GoogleTest builds the test names from `Name`, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicFolder,
    testing::Values(
        MusicCase{"UnderHome", "XDG_MUSIC_DIR=\"$HOME/Música\"\n", std::nullopt, "Música"},
        MusicCase{"CommentsAndOtherKeys",
                  "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "  XDG_MUSIC_DIR=\"$HOME/Sounds\"  \n",
                  std::nullopt, "Sounds"},
        MusicCase{"ShellEscapes", "XDG_MUSIC_DIR=\"$HOME/a \\\"q\\\" b\"\n", std::nullopt,
                  "a \"q\" b"},
        MusicCase{"LastLineWins",
                  "XDG_MUSIC_DIR=\"$HOME/Sounds\"\nXDG_MUSIC_DIR=\"$HOME/Música\"\n", std::nullopt,
                  "Música"},
        MusicCase{"NoFileTakesTheEnvironment", nullptr, "Sounds", "Sounds"},
        MusicCase{"FileBeatsTheEnvironment", "XDG_MUSIC_DIR=\"$HOME/Música\"\n", "Sounds",
                  "Música"},
        MusicCase{"SetToHomeMeansNone", "XDG_MUSIC_DIR=\"$HOME/\"\n", std::nullopt, ""},
        MusicCase{"MissingFolder", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", std::nullopt, ""},
        MusicCase{"RelativeIgnored", "XDG_MUSIC_DIR=\"Sounds\"\n", std::nullopt, ""},
        MusicCase{"Unquoted", "XDG_MUSIC_DIR=$HOME/Sounds\n", std::nullopt, ""},
        MusicCase{"NothingSet", "", std::nullopt, ""}),
    [](const testing::TestParamInfo<MusicCase>& info) { return info.param.Name; });

// The table joins every expected path to the home folder, so a folder outside it needs a test of
// its own.
TEST(MusicFolder, AbsolutePathOutsideHome) {
  TempFolder home, elsewhere;
  ASSERT_EQ(mkdir(home.File(".config").c_str(), 0700), 0);
  WriteWholeFile(home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + elsewhere.Path() + "\"\n");
  const EnvOverride homeVar("HOME", home.Path());
  const EnvOverride config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(platform::MusicFolder(), elsewhere.Path());
}

// The whole name has to match: "libc.so" is only the beginning of the loaded "libc.so.6" and must
// not count.
TEST(LoadedLibrary, TheCLibraryIsAndAMadeUpOneIsNot) {
  EXPECT_TRUE(platform::IsLibraryLoaded("libc.so.6"));
  EXPECT_FALSE(platform::IsLibraryLoaded("libc.so"));
  EXPECT_FALSE(platform::IsLibraryLoaded("libnothing-of-the-kind.so.1"));
}

TEST(ProcessName, OfThisProcessAndOfNone) {
  // Tied to the name of the test program; renaming that means changing this.
  EXPECT_EQ(platform::ProcessName(getpid()), std::string("test_platform"));
  EXPECT_EQ(platform::ProcessName(-1), "");
  // 0x3fffffff is 1073741823, above the highest process number Linux allows (4194304), so no
  // process can have it.
  EXPECT_EQ(platform::ProcessName(0x3fffffff), "");
}

}  // namespace
