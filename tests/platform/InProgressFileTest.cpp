// SPDX-License-Identifier: GPL-3.0-or-later
// The file of a recording in progress: its folder, its exclusive creation under a drawn name, the
// lock that tells a live recording from an interrupted one, and that the recording is written
// through the descriptor that created it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/InProgressFile.h"
#include "tests/options/TestSupport.h"
#include "wave/Classes.h"

namespace {

using namespace options_test;
using namespace tirsolet::platform;

// A draw that hands out the given numbers in turn.
std::function<int()> Draws(std::vector<int> numbers) {
  auto next = std::make_shared<size_t>(0);
  return [numbers, next] { return numbers.at((*next)++ % numbers.size()); };
}

mode_t Permissions(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

TEST(InProgressFile, IsCreatedPrivateUnderTheDrawnName) {
  TempDir dir;
  const TLockedFile file = CreateInProgressFile(dir.path(), Draws({537}));
  EXPECT_EQ(file.Path, dir.path() / "537.wav");
  EXPECT_TRUE(file.Fd.IsOpen());
  EXPECT_EQ(Permissions(file.Path), 0600u);
  EXPECT_EQ(CreateInProgressFile(dir.path().string() + "/", Draws({0})).Path, dir.path() / "0.wav");
}

TEST(InProgressFile, TheDrawCoversZeroToNineHundredNinetyNine) {
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    const int n = DrawInProgressNumber();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 999);
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 900u);
}

// A file, a link to a file elsewhere and a dangling link left under drawn names: each name is
// drawn again, and nothing behind them is followed, created, opened for writing or emptied.
TEST(InProgressFile, ATakenNameIsDrawnAgainWithoutTouchingWhatIsThere) {
  TempDir dir;
  WriteWholeFile(dir.path() / "5.wav", "de otro programa");
  WriteWholeFile(dir.path() / "victim", "intacto");
  ASSERT_EQ(symlink((dir.path() / "victim").c_str(), (dir.path() / "6.wav").c_str()), 0);
  ASSERT_EQ(symlink((dir.path() / "missing").c_str(), (dir.path() / "7.wav").c_str()), 0);
  // An old time stamp: opening with truncation would renew it even where no byte changes.
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  for (const char* name : {"5.wav", "victim"})
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / name).c_str(), old, 0), 0);

  EXPECT_EQ(CreateInProgressFile(dir.path(), Draws({5, 6, 7, 8})).Path, dir.path() / "8.wav");
  EXPECT_EQ(ReadWholeFile(dir.path() / "5.wav"), "de otro programa");
  EXPECT_EQ(ReadWholeFile(dir.path() / "victim"), "intacto");
  EXPECT_FALSE(Exists(dir.path() / "missing"));
  for (const char* name : {"5.wav", "victim"}) {
    struct stat info {};
    ASSERT_EQ(stat((dir.path() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000) << name;
  }
}

// The recording goes through the creating descriptor, never through the name: a link planted
// under the name after the file was created receives nothing, and the recording reaches the file
// that was created.
TEST(InProgressFile, TheRecordingIsWrittenThroughTheDescriptorThatCreatedIt) {
  TempDir dir;
  TLockedFile file = CreateInProgressFile(dir.path(), Draws({42}));
  WriteWholeFile(dir.path() / "victim", "intacto");
  const fs::path moved = dir.path() / "created.wav";
  ASSERT_EQ(rename(file.Path.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink((dir.path() / "victim").c_str(), file.Path.c_str()), 0);

  TFileDescriptor forWriting = file.Fd.Duplicate();
  ASSERT_TRUE(forWriting.IsOpen()) << std::strerror(errno);
  {
    TFileStream stream(forWriting.Release(), file.Path);
    ASSERT_EQ(stream.Write("RIFF", 4), 4);
  }
  EXPECT_EQ(ReadWholeFile(dir.path() / "victim"), "intacto");
  EXPECT_EQ(ReadWholeFile(moved), "RIFF");
  // Closing the writer's descriptor leaves the lock with the recording's owner.
  const TFileDescriptor other(open(moved.c_str(), O_RDWR | O_CLOEXEC));
  EXPECT_NE(flock(other.Get(), LOCK_EX | LOCK_NB), 0);
}

TEST(InProgressFile, FailuresSayWhereAndWhy) {
  TempDir dir;
  try {
    CreateInProgressFile(dir.path() / "missing", Draws({1}));
    ADD_FAILURE() << "a missing folder must fail";
  } catch (const EInProgressFileError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.path() / "missing/1.wav"), std::string::npos);
  }
  // Every draw taken: bounded tries, then an error naming the folder.
  WriteWholeFile(dir.path() / "3.wav", "");
  try {
    CreateInProgressFile(dir.path(), Draws({3}));
    ADD_FAILURE() << "an endless run of taken names must end";
  } catch (const EInProgressFileError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.path().string()), std::string::npos);
  }
}

TEST(InProgressFile, TheFolderIsTheUsersStateFolderCreatedPrivate) {
  TempDir dir;
  {
    // $XDG_STATE_HOME, created with its parents, each private.
    const std::string state = (dir.path() / "state/nested").string();
    EnvOverride xdg("XDG_STATE_HOME", state + "/");
    EXPECT_EQ(InProgressFolder(), state + "/tirsolet");
    EXPECT_EQ(Permissions(state + "/tirsolet"), 0700u);
    EXPECT_EQ(Permissions(dir.path() / "state"), 0700u);
  }
  // A relative or empty $XDG_STATE_HOME is ignored: the default under $HOME.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("relative/state"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    EnvOverride xdg("XDG_STATE_HOME", value);
    EnvOverride home("HOME", (dir.path() / "home").string());
    EXPECT_EQ(InProgressFolder(), dir.path() / "home/.local/state/tirsolet")
        << value.value_or("unset");
  }
  EXPECT_FALSE(Exists("relative"));
  // A file where the folder should be: a clear error naming it.
  WriteWholeFile(dir.path() / "file", "");
  EnvOverride xdg("XDG_STATE_HOME", (dir.path() / "file").string());
  try {
    InProgressFolder();
    ADD_FAILURE() << "a file in the way must fail";
  } catch (const EInProgressFileError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.path() / "file/tirsolet"), std::string::npos)
        << error.what();
  }
}

// A recording that this program holds is never taken for an interrupted one; once it lets go
// (it ended, or crashed), the file is found, oldest first; links, folders and other programs'
// recordings are left out.
TEST(InProgressFile, OrphansAreTheFilesThatNobodyHolds) {
  TempDir dir;
  TempDir outside;
  std::optional<TLockedFile> live = CreateInProgressFile(dir.path(), Draws({1}));
  WriteWholeFile(dir.path() / "2.wav", "old");
  WriteWholeFile(dir.path() / "3.wav", "new");
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / "2.wav").c_str(), times, 0), 0);
  ASSERT_EQ(mkdir((dir.path() / "folder").c_str(), 0700), 0);
  WriteWholeFile(outside.path() / "theirs", "theirs");
  ASSERT_EQ(symlink((outside.path() / "theirs").c_str(), (dir.path() / "4.wav").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path() / "5.wav").c_str(), 0600), 0);  // must not hang the search

  std::vector<std::string> unopened;
  std::vector<TLockedFile> orphans = FindOrphans(dir.path(), &unopened);
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_EQ(orphans[0].Path, dir.path() / "2.wav");
  EXPECT_EQ(orphans[1].Path, dir.path() / "3.wav");
  EXPECT_TRUE(unopened.empty());
  // While this search holds them, a second one (another instance) finds nothing.
  EXPECT_TRUE(FindOrphans(dir.path()).empty());

  orphans.clear();
  live.reset();  // the recording's program let go of it
  EXPECT_EQ(FindOrphans(dir.path()).size(), 3u);
  EXPECT_EQ(ReadWholeFile(outside.path() / "theirs"), "theirs");
  EXPECT_TRUE(FindOrphans(dir.path() / "missing").empty());
}

}  // namespace
