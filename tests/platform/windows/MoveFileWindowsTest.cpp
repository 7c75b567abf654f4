// SPDX-License-Identifier: GPL-3.0-or-later
// Moving and replacing files on Windows: the held recording is moved through its handle, a move
// across volumes copies first and leaves no partial file, a kill while writing leaves nothing,
// and names with any letters and either separator work.
#include <windows.h>
// After <windows.h>:
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/InProgressFile.h"
#include "platform/MoveFile.h"
#include "platform/WriteThenRename.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

// The recording is held with a share mode that lets nobody else rename it: it is moved all the
// same, through the handle held, and what reaches the target is the whole recording.
TEST(WindowsMoveFile, TheHeldRecordingIsMovedThroughItsHandle) {
  TempFolder dir;
  fs::create_directory(fs::u8path(dir / "Música"));
  TLockedFile file = CreateInProgressFile(dir.Path(), [](uint64_t) { return 12; });
  const std::string recording(200000, 'r');
  ASSERT_EQ(WriteAll(file.Fd.Get(), recording.data(), recording.size()), 0);
  const std::string target = dir / "Música/Grabación ñ.wav";
  ASSERT_TRUE(WriteThenRename(target, 0644, std::string("old")).Replaced());

  const TMoveResult result = MoveOpenFileTo(file.Fd.Get(), file.Path, target);
  EXPECT_TRUE(result.Moved) << result.Error;
  EXPECT_EQ(result.Error, "");
  EXPECT_TRUE(IsNameOf(target, file.Fd.Get()));
  EXPECT_FALSE(PathExists(file.Path));
  EXPECT_TRUE(PathExists(target));
  const fs::path music = fs::u8path(dir / "Música");
  EXPECT_EQ(std::distance(fs::directory_iterator(music), fs::directory_iterator()), 1);
  file.Fd.Close();
  // Read by its UTF-8 name.
  const TFileDescriptor saved(OpenFile(target, _O_RDONLY));
  std::string bytes(recording.size() + 1, '\0');
  size_t read = 0;
  ASSERT_EQ(ReadAllAt(saved.Get(), bytes.data(), bytes.size(), 0, &read), 0);
  bytes.resize(read);
  EXPECT_TRUE(bytes == recording) << read << " bytes";
}

// Two volumes: wine's Z: is the whole Linux tree, where /dev/shm is another filesystem than the
// build tree's (when the build tree is not in memory itself).
TEST(WindowsMoveFile, AcrossVolumesTheTargetIsNeverPartial) {
  if (!fs::is_directory("Z:/dev/shm")) GTEST_SKIP() << "no Z:/dev/shm here";
  TempFolder memory("Z:/dev/shm");
  TempFolder disk;
  WriteWholeFile(memory / "probe", "p");
  if (MoveFileExW(fs::u8path(memory / "probe").c_str(), fs::u8path(disk / "probe").c_str(), 0)) {
    GTEST_SKIP() << "the temporary folder and /dev/shm are one filesystem here: a rename "
                    "crosses them";
  }
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));

  const std::string content(300000, 'x');
  WriteWholeFile(memory / "1.wav", content);
  WriteWholeFile(disk / "target.wav", "old");
  const TMoveResult result = MoveFileTo(memory / "1.wav", disk / "target.wav");
  EXPECT_TRUE(result.Moved) << result.Error;
  EXPECT_TRUE(ReadWholeFile(disk / "target.wav") == content);
  EXPECT_FALSE(PathExists(memory / "1.wav"));
  EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"target.wav"})
      << "no partial file is left beside the target";

  // The held recording across volumes: copied, and its name removed with the handle.
  TLockedFile held = CreateInProgressFile(memory.Path(), [](uint64_t) { return 3; });
  ASSERT_EQ(WriteAll(held.Fd.Get(), "held", 4), 0);
  const TMoveResult moved = MoveOpenFileTo(held.Fd.Get(), held.Path, disk / "held.wav");
  EXPECT_TRUE(moved.Moved) << moved.Error;
  EXPECT_EQ(moved.Error, "");
  held.Fd.Close();
  EXPECT_EQ(ReadWholeFile(disk / "held.wav"), "held");
  EXPECT_FALSE(PathExists(memory / "3.wav"));

  // Into a folder that does not exist: nothing moves.
  WriteWholeFile(memory / "2.wav", "other");
  const TMoveResult failed = MoveFileTo(memory / "2.wav", disk / "missing/x.wav");
  EXPECT_FALSE(failed.Moved);
  EXPECT_NE(failed.Error.find(disk / "missing"), std::string::npos) << failed.Error;
  EXPECT_EQ(ReadWholeFile(memory / "2.wav"), "other");
}

// Killed while the new content is being written: the folder shows nothing of it, and the old
// file stays. The death test's child runs this body again from its start, in a process of its
// own: it takes the parent's folder from the environment. It ends with code 9 only when the new
// file was there, beside the target, at the kill.
TEST(WindowsWriteThenRename, AKillWhileWritingLeavesNothingBehind) {
  constexpr const char* kFolderVariable = "TIRSOLET_KILLED_WRITER_FOLDER";
  std::optional<TempFolder> own;
  std::optional<EnvOverride> handedOver;
  const char* given = std::getenv(kFolderVariable);
  std::string dir = given != nullptr ? given : "";
  if (dir.empty()) {
    own.emplace();
    dir = own->Path();
    handedOver.emplace(kFolderVariable, dir);
    WriteWholeFile(dir + "/entry", "old");
  }
  EXPECT_EXIT(WriteThenRename(dir + "/entry", 0644,
                              [&dir](int fd) {
                                const std::string block(1 << 20, 'x');
                                WriteAll(fd, block.data(), block.size());
                                TerminateProcess(GetCurrentProcess(),
                                                 Names(dir).size() == 2 ? 9 : 8);
                                return 0;
                              }),
              testing::ExitedWithCode(9), "");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"entry"});
  EXPECT_EQ(ReadWholeFile(dir + "/entry"), "old");
}

TEST(WindowsWriteThenRename, FolderOfAPathWithEitherSeparator) {
  EXPECT_EQ(FolderOf("C:\\a\\b\\c.wav"), "C:\\a\\b");
  EXPECT_EQ(FolderOf("C:/a\\b/c.wav"), "C:/a\\b");
  EXPECT_EQ(FolderOf("C:\\c.wav"), "C:\\");
  EXPECT_EQ(FolderOf("\\\\server\\share\\c.wav"), "\\\\server\\share");
  EXPECT_EQ(FolderOf("C:c.wav"), "C:");
}

// A hard link to the held file, and none to a file that lost every name.
TEST(WindowsWriteThenRename, ANewNameLeadsToTheHeldFile) {
  TempFolder dir;
  TLockedFile file = CreateInProgressFile(dir.Path(), [](uint64_t) { return 5; });
  std::string name;
  ASSERT_EQ(LinkNewName(file.Fd.Get(), dir.Path(), name), 0);
  EXPECT_EQ(fs::path(name).filename().string().rfind(".tirsolet-", 0), 0u) << name;
  EXPECT_TRUE(IsNameOf(name, file.Fd.Get()));
  EXPECT_EQ(RemoveNameOf(name, file.Fd.Get()), 0);
  EXPECT_EQ(LinkNewName(-1, dir.Path(), name), EBADF);
}

}  // namespace
