// SPDX-License-Identifier: GPL-3.0-or-later
// The file of a recording in progress on POSIX: its private folder and mode, links left under
// drawn names, the lock (flock) that tells a live recording from an interrupted one, and that the
// recording is written through the descriptor that created it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "PlatformFiles.h"
#include "TempFolder.h"
#include "platform/InProgressFile.h"
#include "wave/Classes.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

using platformtest::Draws;

mode_t Permissions(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// Another user, for files and folders that are not ours: only root can give one away.
std::optional<uid_t> OtherUser() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

// Gives `path` to another user with `mode`, as that user could have left it.
void GiveAway(const fs::path& path, uid_t user, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(InProgressFile, IsCreatedPrivate) {
  TempFolder dir;
  const TLockedFile file = CreateInProgressFile(fs::path(dir.Path()), Draws({537}));
  EXPECT_EQ(file.Path, fs::path(dir.Path()) / "537.wav");
  EXPECT_TRUE(file.Fd.IsOpen());
  EXPECT_EQ(Permissions(file.Path), 0600u);
}

// A file, a link to a file elsewhere and a dangling link left under drawn names: each name is
// drawn again, and nothing behind them is followed, created, opened for writing or emptied.
TEST(InProgressFile, ATakenNameIsDrawnAgainWithoutTouchingWhatIsThere) {
  TempFolder dir;
  WriteWholeFile(fs::path(dir.Path()) / "5.wav", "de otro programa");
  WriteWholeFile(fs::path(dir.Path()) / "victim", "intacto");
  ASSERT_EQ(
      symlink((fs::path(dir.Path()) / "victim").c_str(), (fs::path(dir.Path()) / "6.wav").c_str()),
      0);
  ASSERT_EQ(
      symlink((fs::path(dir.Path()) / "missing").c_str(), (fs::path(dir.Path()) / "7.wav").c_str()),
      0);
  // An old time stamp: opening with truncation would renew it even where no byte changes.
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  for (const char* name : {"5.wav", "victim"})
    ASSERT_EQ(utimensat(AT_FDCWD, (fs::path(dir.Path()) / name).c_str(), old, 0), 0);

  EXPECT_EQ(CreateInProgressFile(fs::path(dir.Path()), Draws({5, 6, 7, 8})).Path,
            fs::path(dir.Path()) / "8.wav");
  EXPECT_EQ(ReadWholeFile(fs::path(dir.Path()) / "5.wav"), "de otro programa");
  EXPECT_EQ(ReadWholeFile(fs::path(dir.Path()) / "victim"), "intacto");
  EXPECT_FALSE(Exists(fs::path(dir.Path()) / "missing"));
  for (const char* name : {"5.wav", "victim"}) {
    struct stat info {};
    ASSERT_EQ(stat((fs::path(dir.Path()) / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000) << name;
  }
}

// The recording goes through the creating descriptor, never through the name: a link planted
// under the name after the file was created receives nothing, and the recording reaches the file
// that was created.
TEST(InProgressFile, TheRecordingIsWrittenThroughTheDescriptorThatCreatedIt) {
  TempFolder dir;
  TLockedFile file = CreateInProgressFile(fs::path(dir.Path()), Draws({42}));
  WriteWholeFile(fs::path(dir.Path()) / "victim", "intacto");
  const fs::path moved = fs::path(dir.Path()) / "created.wav";
  ASSERT_EQ(rename(file.Path.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink((fs::path(dir.Path()) / "victim").c_str(), file.Path.c_str()), 0);

  TFileDescriptor forWriting = file.Fd.Duplicate();
  ASSERT_TRUE(forWriting.IsOpen()) << std::strerror(errno);
  {
    TFileStream stream(forWriting.Release(), file.Path);
    ASSERT_EQ(stream.Write("RIFF", 4), 4);
  }
  EXPECT_EQ(ReadWholeFile(fs::path(dir.Path()) / "victim"), "intacto");
  EXPECT_EQ(ReadWholeFile(moved), "RIFF");
  // Closing the writer's descriptor leaves the lock with the recording's owner.
  const TFileDescriptor other(open(moved.c_str(), O_RDWR | O_CLOEXEC));
  EXPECT_NE(flock(other.Get(), LOCK_EX | LOCK_NB), 0);
}

TEST(InProgressFile, TheFolderIsTheUsersStateFolderCreatedPrivate) {
  TempFolder dir;
  {
    // $XDG_STATE_HOME, created with its parents, each private.
    const std::string state = (fs::path(dir.Path()) / "state/nested").string();
    EnvOverride xdg("XDG_STATE_HOME", state + "/");
    EXPECT_EQ(InProgressFolder(), state + "/tirsolet");
    EXPECT_EQ(Permissions(state + "/tirsolet"), 0700u);
    EXPECT_EQ(Permissions(fs::path(dir.Path()) / "state"), 0700u);
  }
  // A relative or empty $XDG_STATE_HOME is ignored: the default under $HOME.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("relative/state"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    EnvOverride xdg("XDG_STATE_HOME", value);
    EnvOverride home("HOME", (fs::path(dir.Path()) / "home").string());
    EXPECT_EQ(InProgressFolder(), fs::path(dir.Path()) / "home/.local/state/tirsolet")
        << value.value_or("unset");
  }
  EXPECT_FALSE(Exists("relative"));
  // A file where the folder should be: a clear error naming it.
  WriteWholeFile(fs::path(dir.Path()) / "file", "");
  EnvOverride xdg("XDG_STATE_HOME", (fs::path(dir.Path()) / "file").string());
  try {
    InProgressFolder();
    ADD_FAILURE() << "a file in the way must fail";
  } catch (const EInProgressFileError& error) {
    EXPECT_NE(std::string(error.what()).find(fs::path(dir.Path()) / "file/tirsolet"),
              std::string::npos)
        << error.what();
  }
}

// A recording that this program holds is never taken for an interrupted one; once it lets go
// (it ended, or crashed), the file is found, oldest first; links, folders and other programs'
// recordings are left out.
TEST(InProgressFile, OrphansAreTheFilesThatNobodyHolds) {
  TempFolder dir;
  TempFolder outside;
  std::optional<TLockedFile> live = CreateInProgressFile(fs::path(dir.Path()), Draws({1}));
  WriteWholeFile(fs::path(dir.Path()) / "2.wav", "old");
  WriteWholeFile(fs::path(dir.Path()) / "3.wav", "new");
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (fs::path(dir.Path()) / "2.wav").c_str(), times, 0), 0);
  ASSERT_EQ(mkdir((fs::path(dir.Path()) / "folder").c_str(), 0700), 0);
  WriteWholeFile(fs::path(outside.Path()) / "theirs", "theirs");
  ASSERT_EQ(symlink((fs::path(outside.Path()) / "theirs").c_str(),
                    (fs::path(dir.Path()) / "4.wav").c_str()),
            0);
  ASSERT_EQ(mkfifo((fs::path(dir.Path()) / "5.wav").c_str(), 0600), 0);  // must not hang the search

  std::vector<std::string> unopened;
  std::vector<TLockedFile> orphans = FindOrphans(fs::path(dir.Path()), &unopened);
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_EQ(orphans[0].Path, fs::path(dir.Path()) / "2.wav");
  EXPECT_EQ(orphans[1].Path, fs::path(dir.Path()) / "3.wav");
  EXPECT_TRUE(unopened.empty());
  // While this search holds them, a second one (another instance) finds nothing.
  EXPECT_TRUE(FindOrphans(fs::path(dir.Path())).empty());

  orphans.clear();
  live.reset();  // the recording's program let go of it
  EXPECT_EQ(FindOrphans(fs::path(dir.Path())).size(), 3u);
  EXPECT_EQ(ReadWholeFile(fs::path(outside.Path()) / "theirs"), "theirs");
  EXPECT_TRUE(FindOrphans(fs::path(dir.Path()) / "missing").empty());
}

}  // namespace

namespace {

// Our own folder of recordings that its owner may not even enter (mode 0000) is made 0700, as a
// wider one is, and recording goes on. Root enters any folder whatever its mode: as root, the
// check runs in a child that has become another user, for whom the mode counts.
TEST(InProgressFile, AnOwnFolderOfModeZeroIsMadePrivate) {
  TempFolder dir;
  const fs::path folder = fs::path(dir.Path()) / "tirsolet";
  const std::optional<uid_t> other = OtherUser();
  // 0: repaired; 1: the folder was refused; 2: its mode stayed wrong; 3: nothing recordable.
  const auto check = [&]() -> int {
    EnvOverride xdg("XDG_STATE_HOME", dir.Path());
    if (mkdir(folder.c_str(), 0700) != 0 || chmod(folder.c_str(), 0) != 0) return 4;
    try {
      if (InProgressFolder() != folder) return 1;
      if (Permissions(folder) != 0700) return 2;
      return CreateInProgressFile(folder).Fd.IsOpen() ? 0 : 3;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  };
  if (!other) {
    EXPECT_EQ(check(), 0);
    return;
  }
  // The test's folder, reachable by that user, becomes theirs.
  if (access(dir.Path().c_str(), X_OK) != 0 || chmod(dir.Path().c_str(), 0755) != 0)
    GTEST_SKIP() << "the test folder cannot be lent to another user";
  GiveAway(dir.Path(), *other, 0700);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(*other) != 0 || setuid(*other) != 0) _exit(5);
    // A parent of the test folder that the other user may not enter leaves nothing to try.
    if (access(dir.Path().c_str(), W_OK | X_OK) != 0) _exit(6);
    _exit(check());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 6) GTEST_SKIP() << "the other user cannot reach " << dir.Path();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Permissions(folder), 0700u);
  ASSERT_EQ(lchown(dir.Path().c_str(), 0, 0), 0);
}

// The folder of recordings is the user's own and private: ours with a wider mode is made 0700;
// a link, or another user's folder (even one open to all), is refused with a message that names
// it and says what is wrong, and is left as it is.
TEST(InProgressFile, TheFolderMustBeTheUsersOwnAndPrivate) {
  TempFolder dir;
  EnvOverride xdg("XDG_STATE_HOME", dir.Path());
  const fs::path folder = fs::path(dir.Path()) / "tirsolet";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(InProgressFolder(), folder);
  EXPECT_EQ(Permissions(folder), 0700u);
  fs::remove(folder);

  struct Case {
    const char* Name;
    std::function<void()> Make;
    const char* Problem;
  };
  const fs::path real = fs::path(dir.Path()) / "real";
  std::vector<Case> cases{{"a link to a folder of ours",
                           [&] {
                             ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
                             ASSERT_EQ(symlink(real.c_str(), folder.c_str()), 0);
                           },
                           "es un enlace"}};
  if (const std::optional<uid_t> other = OtherUser()) {
    cases.push_back({"another user's folder, open to all",
                     [&] {
                       ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                       GiveAway(folder, *other, 0777);
                     },
                     "es de otro usuario"});
  } else {
    std::printf("not root: another user's folder is not tried\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    struct stat before {};
    ASSERT_EQ(lstat(folder.c_str(), &before), 0);
    try {
      InProgressFolder();
      ADD_FAILURE() << "accepted";
    } catch (const EInProgressFileError& error) {
      EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.Problem), std::string::npos) << error.what();
    }
    struct stat after {};
    ASSERT_EQ(lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    fs::remove(folder);
    fs::remove(real);
  }
}

// Another user's files in the folder are not ours to repair or delete, even when open to all:
// they are named and never opened. A folder of many files is searched one file at a time, so
// that it never runs out of descriptors.
TEST(InProgressFile, OnlyTheUsersOwnFilesAreOrphans) {
  TempFolder dir;
  if (const std::optional<uid_t> other = OtherUser()) {
    WriteWholeFile(dir / "theirs.wav", "their content");
    GiveAway(dir / "theirs.wav", *other, 0666);
    std::vector<std::string> unopened;
    EXPECT_TRUE(FindOrphans(dir.Path(), &unopened).empty());
    EXPECT_EQ(unopened, std::vector<std::string>{dir / "theirs.wav: es de otro usuario"});
    // Never opened: a lock of ours would show here.
    const TFileDescriptor theirs(open((dir / "theirs.wav").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(flock(theirs.Get(), LOCK_EX | LOCK_NB), 0);
    fs::remove(dir / "theirs.wav");
  } else {
    std::printf("not root: another user's file is not tried\n");
  }

  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const struct rlimit lowered { 64, limit.rlim_max };
  for (int n = 0; n < 200; ++n) WriteWholeFile(dir / ("junk-" + std::to_string(n)), "junk");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  size_t seen = 0;
  std::vector<std::string> unopened;
  VisitOrphans(
      dir.Path(), [&](TLockedFile&) { ++seen; }, &unopened);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(seen, 200u);
  EXPECT_TRUE(unopened.empty()) << unopened.front();
}

}  // namespace
