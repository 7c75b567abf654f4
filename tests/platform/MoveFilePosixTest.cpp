// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording on POSIX: the mask read at start-up, across two filesystems (a
// memory one and the disk), and the file held open whatever became of its name (links, unlink).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/MoveFile.h"
#include "platform/Umask.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

// The permissions of what `path` leads to.
mode_t TargetPermissions(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

dev_t Device(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// The mask as the kernel reports it, read here without setting it.
mode_t MaskFromProc() {
  std::istringstream status(ReadWholeFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return ~mode_t{0};
}

// The mask is read once, at start-up, without changing it: a later change by the program is not
// seen, and what was read is what the kernel reports.
TEST(MoveFile, TheUsualPermissionsComeFromTheMaskAtStartUp) {
  const mode_t atStart = FileCreationMask();
  if (MaskFromProc() != ~mode_t{0}) {
    EXPECT_EQ(atStart, MaskFromProc());
  }
  const mode_t before = umask(atStart ^ 077);
  EXPECT_EQ(FileCreationMask(), atStart);
  EXPECT_EQ(UsualFileMode(), 0666u & ~atStart);
  umask(before);
}

TEST(MoveFile, AcrossFilesystemsItCopiesThenRemovesTheOriginal) {
  TempFolder memory("/dev/shm");
  TempFolder disk(BINARY_DIR);
  if (Device(fs::path(memory.Path())) == Device(fs::path(disk.Path())))
    GTEST_SKIP() << "/dev/shm and the build tree are on the same filesystem here";
  const std::string content(300000, 'x');
  WriteWholeFile(fs::path(memory.Path()) / "1.wav", content);
  WriteWholeFile(fs::path(disk.Path()) / "target.wav", "old");

  const TMoveResult result =
      MoveFileTo(fs::path(memory.Path()) / "1.wav", fs::path(disk.Path()) / "target.wav");
  EXPECT_TRUE(result.Moved) << result.Error;
  EXPECT_EQ(ReadWholeFile(fs::path(disk.Path()) / "target.wav"), content);
  EXPECT_FALSE(fs::exists(fs::path(memory.Path()) / "1.wav"));
  EXPECT_EQ(Names(fs::path(disk.Path())), std::vector<std::string>{"target.wav"})
      << "no partial file is left beside the target";
  EXPECT_EQ(TargetPermissions(fs::path(disk.Path()) / "target.wav"), UsualFileMode());

  // A name at the length limit (255 bytes): the partial copy beside it still has a valid name.
  const std::string longName = std::string(251, 'n') + ".wav";
  WriteWholeFile(fs::path(memory.Path()) / "3.wav", "long");
  const TMoveResult atLimit =
      MoveFileTo(fs::path(memory.Path()) / "3.wav", fs::path(disk.Path()) / longName);
  EXPECT_TRUE(atLimit.Moved) << atLimit.Error;
  EXPECT_EQ(ReadWholeFile(fs::path(disk.Path()) / longName), "long");

  // Across filesystems into a folder that does not exist: nothing moves.
  WriteWholeFile(fs::path(memory.Path()) / "2.wav", "other");
  const TMoveResult failed =
      MoveFileTo(fs::path(memory.Path()) / "2.wav", fs::path(disk.Path()) / "missing/x.wav");
  EXPECT_FALSE(failed.Moved);
  EXPECT_NE(failed.Error.find(fs::path(disk.Path()) / "missing"), std::string::npos)
      << failed.Error;
  EXPECT_EQ(ReadWholeFile(fs::path(memory.Path()) / "2.wav"), "other");
}

// The recording is saved from the file held open, whatever became of its name meanwhile: moved
// by name while the name still leads to it; otherwise taken from the descriptor, so that a file
// deleted by name is saved whole, and a file or a link put in its place is never taken for it and
// stays as it was. Within one filesystem and across two.
TEST(MoveFile, TheFileHeldOpenIsSavedWhateverBecameOfItsName) {
  TempFolder memory("/dev/shm");
  TempFolder disk(BINARY_DIR);
  TempFolder elsewhere(BINARY_DIR);
  std::vector<std::string> targets{disk / "saved.wav"};
  if (Device(memory.Path()) != Device(disk.Path())) targets.push_back(memory.File("saved.wav"));
  WriteWholeFile(elsewhere / "theirs", "de otro");

  struct Case {
    const char* Name;
    std::function<void(const std::string& name)> Befall;  // what happens to the name
    std::optional<std::string> Left;                      // what the name holds afterwards
  };
  const Case cases[] = {
      {"the name kept", [](const std::string&) {}, std::nullopt},
      {"deleted by name", [](const std::string& name) { ASSERT_EQ(unlink(name.c_str()), 0); },
       std::nullopt},
      {"renamed, another file in its place",
       [&](const std::string& name) {
         ASSERT_EQ(rename(name.c_str(), (disk / "aside").c_str()), 0);
         WriteWholeFile(name, "de otro");
       },
       "de otro"},
      {"a link in its place",
       [&](const std::string& name) {
         ASSERT_EQ(unlink(name.c_str()), 0);
         ASSERT_EQ(symlink((elsewhere / "theirs").c_str(), name.c_str()), 0);
       },
       "de otro"},
  };
  const std::string recording(200000, 'r');
  for (const std::string& target : targets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " -> " + target);
      const std::string name = disk / "1.wav";
      WriteWholeFile(name, recording);
      ASSERT_EQ(chmod(name.c_str(), 0600), 0);
      const TFileDescriptor held(open(name.c_str(), O_RDWR | O_CLOEXEC));
      c.Befall(name);

      const TMoveResult result = MoveOpenFileTo(held.Get(), name, target);
      EXPECT_TRUE(result.Moved) << result.Error;
      EXPECT_EQ(result.Error, "");
      EXPECT_TRUE(ReadWholeFile(target) == recording) << ReadWholeFile(target).size() << " bytes";
      EXPECT_EQ(TargetPermissions(target), UsualFileMode());
      if (c.Left) {
        EXPECT_EQ(ReadWholeFile(name), *c.Left);
      } else {
        EXPECT_FALSE(Exists(name));
      }
      EXPECT_EQ(ReadWholeFile(elsewhere / "theirs"), "de otro");
      for (const std::string& folder : {disk.Path(), memory.Path()})
        for (const std::string& entry : Names(folder))
          EXPECT_NE(entry.rfind(".tirsolet-", 0), 0u) << "left behind: " << entry;
      fs::remove(name);
      fs::remove(disk / "aside");
      fs::remove(target);
    }
  }
}

}  // namespace
