// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording to its chosen name, within a filesystem and across two, and that a
// failure leaves both names as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/MoveFile.h"
#include "platform/Umask.h"
#include "tests/options/TestSupport.h"

namespace {

using namespace options_test;
using namespace tirsolet::platform;

mode_t Permissions(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

dev_t Device(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mask as the kernel reports it, read here without setting it.
mode_t MaskFromProc() {
  std::istringstream status(ReadWholeFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return ~mode_t{0};
}

TEST(MoveFile, WithinAFilesystemItReplacesTheTarget) {
  TempDir dir;
  WriteWholeFile(dir.path() / "1.wav", "recording");
  ASSERT_EQ(chmod((dir.path() / "1.wav").c_str(), 0600), 0);
  WriteWholeFile(dir.path() / "target.wav", "old");

  const TMoveResult result = MoveFileTo(dir.path() / "1.wav", dir.path() / "target.wav");
  EXPECT_TRUE(result.Moved);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(ReadWholeFile(dir.path() / "target.wav"), "recording");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target.wav"});
  // The saved file gets the user's usual permissions, not those of the private recording.
  EXPECT_EQ(Permissions(dir.path() / "target.wav"), 0666u & ~FileCreationMask());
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
  std::optional<TempDir> memory;
  {
    EnvOverride inMemory("TMPDIR", "/dev/shm");
    memory.emplace();
  }
  EnvOverride onDisk("TMPDIR", BINARY_DIR);
  TempDir disk;
  if (Device(memory->path()) == Device(disk.path()))
    GTEST_SKIP() << "/dev/shm and the build tree are on the same filesystem here";
  const std::string content(300000, 'x');
  WriteWholeFile(memory->path() / "1.wav", content);
  WriteWholeFile(disk.path() / "target.wav", "old");

  const TMoveResult result = MoveFileTo(memory->path() / "1.wav", disk.path() / "target.wav");
  EXPECT_TRUE(result.Moved) << result.Error;
  EXPECT_EQ(ReadWholeFile(disk.path() / "target.wav"), content);
  EXPECT_FALSE(fs::exists(memory->path() / "1.wav"));
  EXPECT_EQ(Names(disk.path()), std::vector<std::string>{"target.wav"})
      << "no partial file is left beside the target";
  EXPECT_EQ(Permissions(disk.path() / "target.wav"), UsualFileMode());

  // A name at the length limit (255 bytes): the partial copy beside it still has a valid name.
  const std::string longName = std::string(251, 'n') + ".wav";
  WriteWholeFile(memory->path() / "3.wav", "long");
  const TMoveResult atLimit = MoveFileTo(memory->path() / "3.wav", disk.path() / longName);
  EXPECT_TRUE(atLimit.Moved) << atLimit.Error;
  EXPECT_EQ(ReadWholeFile(disk.path() / longName), "long");

  // Across filesystems into a folder that does not exist: nothing moves.
  WriteWholeFile(memory->path() / "2.wav", "other");
  const TMoveResult failed = MoveFileTo(memory->path() / "2.wav", disk.path() / "missing/x.wav");
  EXPECT_FALSE(failed.Moved);
  EXPECT_NE(failed.Error.find(disk.path() / "missing"), std::string::npos) << failed.Error;
  EXPECT_EQ(ReadWholeFile(memory->path() / "2.wav"), "other");
}

TEST(MoveFile, AFailureLeavesSourceAndTargetAsTheyWere) {
  TempDir dir;
  WriteWholeFile(dir.path() / "1.wav", "recording");
  ASSERT_EQ(mkdir((dir.path() / "folder").c_str(), 0700), 0);
  WriteWholeFile(dir.path() / "folder/inside", "kept");

  for (const fs::path& target : {dir.path() / "missing/x.wav", dir.path() / "folder"}) {
    const TMoveResult result = MoveFileTo(dir.path() / "1.wav", target);
    EXPECT_FALSE(result.Moved) << target;
    EXPECT_NE(result.Error.find(target.string()), std::string::npos) << result.Error;
    EXPECT_EQ(ReadWholeFile(dir.path() / "1.wav"), "recording");
  }
  EXPECT_EQ(ReadWholeFile(dir.path() / "folder/inside"), "kept");
  // A missing source is said as such.
  const TMoveResult missing = MoveFileTo(dir.path() / "none.wav", dir.path() / "x.wav");
  EXPECT_FALSE(missing.Moved);
  EXPECT_NE(missing.Error.find(dir.path() / "none.wav"), std::string::npos) << missing.Error;
}

}  // namespace
