// SPDX-License-Identifier: GPL-3.0-or-later
// The start-at-login entry: where it lives, how Exec is quoted, reading, writing and removing it,
// and that real desktop tools accept it and start exactly the recorded executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "Environment.h"
#include "Files.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "platform/Autostart.h"

namespace {

namespace fs = std::filesystem;
namespace Autostart = tirsolet::platform::autostart;

// Each test has its own configuration directory, which doesn't exist until the test or the code
// under test makes it.
class AutostartTest : public ::testing::Test {
 protected:
  fs::path ConfigHome() const { return fs::path(dir_.Path()) / "config"; }
  fs::path Entry() const { return ConfigHome() / "autostart" / "tirsolet.desktop"; }
  void PlaceEntry(const std::string& content) {
    fs::create_directories(Entry().parent_path());
    WriteWholeFile(Entry(), content);
  }
  // Shows whether a temporary file was left behind. The directory must exist, or the iterator
  // throws; the order of names is unspecified, so callers compare lists of one name.
  std::vector<std::string> FilesInAutostart() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(Entry().parent_path()))
      names.push_back(item.path().filename().string());
    return names;
  }

  TempFolder dir_;
  // Must stay below dir_, since ConfigHome() already reads it while this member is being
  // initialised.
  EnvOverride config_{"XDG_CONFIG_HOME", ConfigHome().string()};
};

// ---- Where the entry lives --------------------------------------------------------------------

struct LocationCase {
  // Also becomes the last part of the test's name, so it may hold only letters and digits.
  const char* name;
  // Without a value the variable is removed, which is a different case from an empty string. The
  // scratch path isn't known when the cases are built, hence the sign.
  std::optional<std::string> xdgConfigHome;  // "@" stands for the scratch directory
  const char* expectedBelowScratch;
};
// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be shown as
// a dump of bytes.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class AutostartLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(AutostartLocation, FollowsTheXdgRules) {
  TempFolder dir;
  const std::string scratch = dir.Path();
  // HOME lies in the scratch folder too, so the fallback to ~/.config gives a path that can be
  // foretold.
  EnvOverride home("HOME", scratch + "/home");
  std::optional<std::string> value = GetParam().xdgConfigHome;
  // "@/cfg" loses its first character and becomes the scratch path followed by "/cfg".
  if (value && value->starts_with("@")) value = scratch + value->substr(1);
  EnvOverride config("XDG_CONFIG_HOME", value);
  EXPECT_EQ(Autostart::EntryPath(), scratch + GetParam().expectedBelowScratch);
}

// The XDG rules treat an empty value as unset and have relative paths ignored, so the last three
// cases share the fallback below HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartLocation,
    ::testing::Values(LocationCase{"Absolute", "@/cfg", "/cfg/autostart/tirsolet.desktop"},
                      LocationCase{"Unset", std::nullopt,
                                   "/home/.config/autostart/tirsolet.desktop"},
                      LocationCase{"Empty", "", "/home/.config/autostart/tirsolet.desktop"},
                      LocationCase{"Relative", "cfg", "/home/.config/autostart/tirsolet.desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Quoting of Exec ------------------------------------------------------------------------

struct QuoteCase {
  const char* name;
  std::string path;
  // Two layers of escaping lie over each other: quoting of the argument, then escaping of the
  // string value.
  std::string exec;  // as it appears in the file
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class AutostartQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(AutostartQuote, FollowsTheDesktopEntryRules) {
  EXPECT_EQ(Autostart::QuoteExecArgument(GetParam().path), GetParam().exec);
}

// A dollar sign becomes \$ by quoting, and the string layer doubles that backslash: \\$ in the
// file. A backslash becomes two, then four. A percent sign is doubled because it would begin a
// field code, and a newline needs the string layer alone: a backslash and an n. The raw strings
// show the file's text as it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartQuote,
    ::testing::Values(QuoteCase{"Plain", "/usr/bin/tirsolet", R"("/usr/bin/tirsolet")"},
                      QuoteCase{"Space", "/opt/mis programas/t", R"("/opt/mis programas/t")"},
                      QuoteCase{"DoubleQuote", "/a\"b", R"("/a\\"b")"},
                      QuoteCase{"Dollar", "/a$HOME", R"("/a\\$HOME")"},
                      QuoteCase{"Backtick", "/a`id`", R"("/a\\`id\\`")"},
                      QuoteCase{"Backslash", "/a\\b", R"("/a\\\\b")"},
                      QuoteCase{"Percent", "/100%f", R"("/100%%f")"},
                      QuoteCase{"Newline", "/a\nb", R"("/a\nb")"},
                      QuoteCase{"Utf8", "/grabación/ñ", R"("/grabación/ñ")"},
                      QuoteCase{"ShellSigns", "/a'b;c|d&e<f>g*h?i#j(k)~",
                                R"("/a'b;c|d&e<f>g*h?i#j(k)~")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutostartQuoteErrors, PathsThatNoEntryCanHoldAreRefused) {
  // The byte 0xff occurs nowhere in valid UTF-8, and desktop entries must be UTF-8.
  EXPECT_THROW(Autostart::QuoteExecArgument("/bad\xff/name"), Autostart::EAutostartError);
  // A control character for which the format has no escape.
  EXPECT_THROW(Autostart::QuoteExecArgument("/bad\x01name"), Autostart::EAutostartError);
}

// ---- Writing and removing ----------------------------------------------------------------------

TEST_F(AutostartTest, EnableCreatesTheDirectoryAndAValidEntry) {
  // Makes sure that Enable has two levels of directories to create, not just the last.
  ASSERT_FALSE(fs::exists(ConfigHome()));
  Autostart::Enable("/opt/tirsolet/bin/tirsolet");

  EXPECT_EQ(ReadWholeFile(Entry()),
            "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Tirsolet\n"
            "Comment=Graba sonido desde la bandeja del sistema\n"
            "Exec=\"/opt/tirsolet/bin/tirsolet\"\nIcon=tirsolet\nTerminal=false\n");
  // Reading undoes the string layer but keeps the quotes of the argument.
  EXPECT_EQ(Autostart::ReadExec(), "\"/opt/tirsolet/bin/tirsolet\"");
  // Exactly 0700, the mode the XDG rules ask for when such a directory is created.
  EXPECT_EQ(fs::status(Entry().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(FilesInAutostart(), std::vector<std::string>{"tirsolet.desktop"});
}

TEST_F(AutostartTest, EnableReplacesAnExistingEntryAndDisableRemovesIt) {
  // Hidden=true makes an entry read as switched off, so the next ReadExec also proves that the old
  // keys are gone: the file is replaced, not edited.
  PlaceEntry("[Desktop Entry]\nExec=/old/place/tirsolet\nHidden=true\n");
  Autostart::Enable("/new/place/tirsolet");
  EXPECT_EQ(Autostart::ReadExec(), "\"/new/place/tirsolet\"");
  EXPECT_EQ(FilesInAutostart(), std::vector<std::string>{"tirsolet.desktop"});

  Autostart::Disable();
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_EQ(Autostart::ReadExec(), "");
  EXPECT_NO_THROW(Autostart::Disable());  // nothing left to remove is no error
}

TEST_F(AutostartTest, FailedWritesThrowAndLeaveNoStrayFiles) {
  // A relative path would depend on the working directory at login, so it can't be recorded.
  EXPECT_THROW(Autostart::Enable("relative/tirsolet"), Autostart::EAutostartError);

  // The entry's name is taken by a directory: the rename over it fails.
  fs::create_directories(Entry() / "occupied");
  EXPECT_THROW(Autostart::Enable("/usr/bin/tirsolet"), Autostart::EAutostartError);
  // The one name left is the directory in the way; the temporary file of the failed write must be
  // gone.
  EXPECT_EQ(FilesInAutostart(), std::vector<std::string>{"tirsolet.desktop"});
  // The directory has to hold something for this check, since an empty one could be removed like a
  // file.
  EXPECT_THROW(Autostart::Disable(), Autostart::EAutostartError);

  // The autostart directory's name is taken by a file.
  fs::remove_all(Entry().parent_path());
  WriteWholeFile(Entry().parent_path(), "not a directory");
  EXPECT_THROW(Autostart::Enable("/usr/bin/tirsolet"), Autostart::EAutostartError);
  // A failed Enable must not damage what stands in its way.
  EXPECT_EQ(ReadWholeFile(Entry().parent_path()), "not a directory");
}

// ---- Reading ----------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string content;
  std::optional<std::string> exec;  // nullopt: the entry is refused with an error
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// AutostartTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class AutostartRead : public AutostartTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(AutostartRead, GivesExecOrAnError) {
  PlaceEntry(GetParam().content);
  // An empty string means a readable entry that starts nothing; no value means a file too damaged
  // to judge, which must throw instead of passing for "off".
  if (GetParam().exec)
    EXPECT_EQ(Autostart::ReadExec(), *GetParam().exec);
  else
    EXPECT_THROW(Autostart::ReadExec(), Autostart::EAutostartError);
}

// In StringEscapes the file holds "/a\\"b\\\\c" and reading gives "/a\"b\\c": one layer is undone,
// the quoting stays. In CommentsAndSpaces the carriage return and the outer spaces are dropped,
// while \s turns into a space that is kept. One bad line spoils the whole entry, even after a good
// Exec, as GarbageLine shows. TooLarge is well formed, so its size alone must be the reason for
// the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartRead,
    ::testing::Values(
        ReadCase{"Plain", "[Desktop Entry]\nType=Application\nExec=/usr/bin/t\n", "/usr/bin/t"},
        ReadCase{"EmptyExec", "[Desktop Entry]\nExec=\n", ""},
        ReadCase{"BlankExec", "[Desktop Entry]\nExec =   \n", ""},
        ReadCase{"NoExec", "[Desktop Entry]\nName=Tirsolet\n", ""},
        ReadCase{"EmptyFile", "", std::nullopt},
        ReadCase{"CommentsAndSpaces", "# made by hand\n\n[Desktop Entry]\r\n  Exec = /a\\sb  \n",
                 "/a b"},
        ReadCase{"StringEscapes", "[Desktop Entry]\nExec=\"/a\\\\\"b\\\\\\\\c\"\n",
                 "\"/a\\\"b\\\\c\""},
        ReadCase{"LocalisedKeysIgnored", "[Desktop Entry]\nExec=/t\nName[es_ES]=Grabadora\n", "/t"},
        ReadCase{"OtherGroupIgnored", "[Desktop Entry]\nName=T\n[Desktop Action x]\nExec=/t\n", ""},
        ReadCase{"Hidden", "[Desktop Entry]\nExec=/t\nHidden=true\n", ""},
        ReadCase{"GnomeDisabled", "[Desktop Entry]\nExec=/t\nX-GNOME-Autostart-enabled=false\n",
                 ""},
        ReadCase{"NoGroup", "Exec=/t\n", std::nullopt},
        ReadCase{"WrongFirstGroup", "[Other]\n[Desktop Entry]\nExec=/t\n", std::nullopt},
        ReadCase{"GarbageLine", "[Desktop Entry]\nExec=/t\nthis is no key\n", std::nullopt},
        ReadCase{"BrokenHeader", "[Desktop Entry\nExec=/t\n", std::nullopt},
        ReadCase{"NotUtf8", "[Desktop Entry]\nExec=/t\xe9\n", std::nullopt},
        ReadCase{"UnknownEscape", "[Desktop Entry]\nExec=/a\\qb\n", std::nullopt},
        ReadCase{"TrailingBackslash", "[Desktop Entry]\nExec=/a\\\n", std::nullopt},
        ReadCase{"TooLarge", "[Desktop Entry]\nExec=/t\n#" + std::string(70000, 'x') + "\n",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, AbsentEntryIsOffAndAnUnreadableOneIsAnError) {
  EXPECT_EQ(Autostart::ReadExec(), "");  // not even the directory exists
  // Something that exists but can't be read as a file must not pass for an absent entry.
  fs::create_directories(Entry());       // a directory where the entry should be
  EXPECT_THROW(Autostart::ReadExec(), Autostart::EAutostartError);
}

// ---- Real desktop tools -------------------------------------------------------------------------

std::vector<std::string> ValidatorCommand(const fs::path& entry) {
  // The path is an argument of its own, so spaces and quotes in it need no further care.
  return {TIRSOLET_DESKTOP_FILE_VALIDATE, entry.string()};
}

void ExpectValid(const fs::path& entry) {
  const std::string validator = TIRSOLET_DESKTOP_FILE_VALIDATE;
  // A fatal check leaves this helper only; the calling test goes on after it.
  ASSERT_FALSE(validator.empty()) << "desktop-file-validate not found (desktop-file-utils)";
  const ProgramResult result = RunProgram(ValidatorCommand(entry));
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  // The validator can print warnings and still exit with 0, so its output must be empty as well.
  // On failure the entry itself is shown.
  EXPECT_EQ(result.Output, "") << ReadWholeFile(entry);
}

// The stand-in's record: argc, the arguments and its resolved path.
std::vector<std::string> WaitForRecord(const fs::path& record) {
  // gio may return before the program it started has run, hence the wait. Existence is enough to
  // wait for, because the record is renamed into place when complete.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(record); }, std::chrono::seconds(30))) << record;
  std::vector<std::string> fields;
  const std::string text = ReadWholeFile(record);
  // Each field ends with a NUL, so the last one adds no empty field: "1", NUL, path, NUL, path,
  // NUL gives three. An empty argument would still show up as an empty field.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

struct AwkwardCase {
  const char* name;
  std::string directory;
};
void PrintTo(const AwkwardCase& c, std::ostream* os) { *os << c.name; }

class AutostartLaunch : public AutostartTest, public ::testing::WithParamInterface<AwkwardCase> {
 protected:
  // A copy of the stand-in executable inside the awkward directory.
  fs::path PlaceStandIn() {
    const fs::path directory = fs::path(dir_.Path()) / "programas" / GetParam().directory;
    fs::create_directories(directory);
    const fs::path executable = directory / "tirsolet";
    fs::copy_file(TIRSOLET_STAND_IN, executable);
    fs::permissions(executable, fs::perms::owner_all);
    return executable;
  }
};

TEST_P(AutostartLaunch, ValidatorAcceptsAndGioStartsExactlyThatExecutable) {
  const std::string gio = TIRSOLET_GIO;
  ASSERT_FALSE(gio.empty()) << "gio not found (libglib2.0-bin)";
  const fs::path executable = PlaceStandIn();
  Autostart::Enable(executable.string());
  ExpectValid(Entry());

  const fs::path record = fs::path(dir_.Path()) / "record";
  EnvOverride recordTo("TIRSOLET_STAND_IN_RECORD", record.string());
  // The address leads nowhere, so the launch can't go through the user's real session bus.
  EnvOverride noSessionBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  const ProgramResult launched = RunProgram({gio, "launch", Entry().string()});
  ASSERT_EQ(launched.ExitCode, 0) << launched.Output;

  const std::vector<std::string> fields = WaitForRecord(record);
  // These are the count, argv[0] and the resolved path. A path split at its space would give
  // additional arguments and so more fields.
  ASSERT_EQ(fields.size(), 3u) << "the stand-in did not run or was given extra arguments";
  EXPECT_EQ(fields[0], "1");
  EXPECT_EQ(fields[1], executable.string());
  // argv[0] is merely what the launcher passed; this field comes from the kernel and proves which
  // file ran.
  EXPECT_EQ(fields[2], executable.string());
}

// Some names hold $HOME or `id`, which a shell would replace, so a missing escape would lead to
// another path and the launch would fail.
INSTANTIATE_TEST_SUITE_P(Cases, AutostartLaunch,
                         ::testing::Values(AwkwardCase{"Space", "mis programas"},
                                           AwkwardCase{"DoubleQuote", "comillas\"dobles"},
                                           AwkwardCase{"Dollar", "dolar$HOME"},
                                           AwkwardCase{"Backtick", "acento`id`grave"},
                                           AwkwardCase{"Backslash", "barra\\invertida"},
                                           AwkwardCase{"AllTogether",
                                                       "a b\"c$d`e\\f'g;h&i\\\\$(j)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checked through the file's text and the validator, without a launch; the executable needn't
// exist for Enable to write its entry.
TEST_F(AutostartTest, PercentInThePathIsDoubledAndTheEntryStaysValid) {
  Autostart::Enable("/opt/100% seguro/tirsolet");
  EXPECT_NE(ReadWholeFile(Entry()).find("Exec=\"/opt/100%% seguro/tirsolet\"\n"),
            std::string::npos);
  ExpectValid(Entry());
}

}  // namespace
