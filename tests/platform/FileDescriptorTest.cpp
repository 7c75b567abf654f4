// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptor owner, the write loops and write-then-rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/WriteThenRename.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

bool IsOpenNumber(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesOnceWithItsLastOwner) {
  int number = -1;
  {
    TFileDescriptor first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    number = first.Get();
    ASSERT_TRUE(first.IsOpen());
    TFileDescriptor second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    TFileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), number);
    EXPECT_TRUE(IsOpenNumber(number));
  }
  EXPECT_FALSE(IsOpenNumber(number));

  TFileDescriptor released(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = released.Release();
  EXPECT_FALSE(released.IsOpen());
  EXPECT_TRUE(IsOpenNumber(kept));
  close(kept);

  TFileDescriptor closed(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(closed.Close(), 0);
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.Close(), 0);  // nothing left to close
}

TEST(FileDescriptor, ADuplicateSharesTheOpenFile) {
  TempFolder dir;
  const TFileDescriptor file(
      open((fs::path(dir.Path()) / "f").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  TFileDescriptor copy = file.Duplicate();
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_NE(copy.Get(), file.Get());
  EXPECT_NE(fcntl(copy.Get(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(WriteAll(copy.Get(), "abc", 3), 0);
  EXPECT_EQ(lseek(file.Get(), 0, SEEK_CUR), 3);  // one offset for both
  EXPECT_FALSE(TFileDescriptor().Duplicate().IsOpen());
}

TEST(WriteAll, WritesEveryByteThroughShortWrites) {
  // A pipe takes 64 KiB at most at a time: the loop has to go on after each short write.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  TFileDescriptor reader(ends[0]), writer(ends[1]);
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread drain([&] {
    char buffer[4096];
    ssize_t got;
    while ((got = read(reader.Get(), buffer, sizeof buffer)) > 0) received.append(buffer, got);
  });
  size_t written = 0;
  EXPECT_EQ(WriteAll(writer.Get(), data.data(), data.size(), &written), 0);
  writer.Close();
  drain.join();
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(received == data);
}

TEST(WriteAll, StopsAtTheFirstFailureWithItsReason) {
  const TFileDescriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.IsOpen());
  size_t written = 99;
  EXPECT_EQ(WriteAll(full.Get(), "abc", 3, &written), ENOSPC);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(WriteAllAt(full.Get(), "abc", 3, 0), ENOSPC);
  EXPECT_EQ(WriteAll(-1, "abc", 3), EBADF);
  EXPECT_EQ(WriteAll(full.Get(), "", 0), 0);  // nothing to write is no failure
}

TEST(WriteAll, AtAPositionLeavesTheOffsetAlone) {
  TempFolder dir;
  const TFileDescriptor file(
      open((fs::path(dir.Path()) / "f").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  ASSERT_EQ(WriteAll(file.Get(), "0123456789", 10), 0);
  ASSERT_EQ(WriteAllAt(file.Get(), "ab", 2, 3), 0);
  EXPECT_EQ(lseek(file.Get(), 0, SEEK_CUR), 10);
  EXPECT_EQ(ReadWholeFile(fs::path(dir.Path()) / "f"), "012ab56789");
}

TEST(WriteThenRename, PutsTheWholeContentUnderTheNameWithTheGivenMode) {
  TempFolder dir;
  const fs::path target = fs::path(dir.Path()) / "entry";
  WriteWholeFile(target, "old content, longer than the new one");
  const TReplaceResult result = WriteThenRename(target.string(), 0640, std::string("new"));
  EXPECT_EQ(result.Step, TReplaceStep::Done);
  EXPECT_TRUE(result.Replaced());
  EXPECT_EQ(ReadWholeFile(target), "new");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(fs::path(dir.Path())), std::vector<std::string>{"entry"});
}

// Whichever step fails, the old file keeps its content and no new file is left behind.
TEST(WriteThenRename, AFailureLeavesTheOldFileAndNoStrayFile) {
  TempFolder dir;
  const fs::path target = fs::path(dir.Path()) / "entry";
  WriteWholeFile(target, "old");

  // Part of the content written, then a failure.
  const TReplaceResult unfilled = WriteThenRename(target.string(), 0644, [](int fd) {
    EXPECT_EQ(WriteAll(fd, "partial", 7), 0);
    return EIO;
  });
  EXPECT_EQ(unfilled.Step, TReplaceStep::Write);
  EXPECT_EQ(unfilled.Error, EIO);
  EXPECT_FALSE(unfilled.Replaced());
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(Names(fs::path(dir.Path())), std::vector<std::string>{"entry"});

  const TReplaceResult noFolder =
      WriteThenRename((fs::path(dir.Path()) / "missing/entry").string(), 0644, "x");
  EXPECT_EQ(noFolder.Step, TReplaceStep::Create);
  EXPECT_EQ(noFolder.Error, ENOENT);

  // A folder with something in it cannot be renamed over.
  fs::create_directory(fs::path(dir.Path()) / "folder");
  WriteWholeFile(fs::path(dir.Path()) / "folder/inside", "kept");
  const TReplaceResult onFolder =
      WriteThenRename((fs::path(dir.Path()) / "folder").string(), 0644, "x");
  EXPECT_EQ(onFolder.Step, TReplaceStep::Rename);
  EXPECT_NE(onFolder.Error, 0);
  EXPECT_EQ(ReadWholeFile(fs::path(dir.Path()) / "folder/inside"), "kept");
  EXPECT_EQ(Names(fs::path(dir.Path())), (std::vector<std::string>{"entry", "folder"}));
}

// Killed while the new content is being written (SIGKILL, a power cut): the folder shows nothing
// of it, neither under the target's name nor under any other, and the old file stays.
TEST(WriteThenRename, AKillWhileWritingLeavesNothingBehind) {
  TempFolder dir;
  const fs::path target = fs::path(dir.Path()) / "entry";
  WriteWholeFile(target, "old");
  EXPECT_EXIT(WriteThenRename(target.string(), 0644,
                              [](int fd) {
                                const std::string block(1 << 20, 'x');
                                WriteAll(fd, block.data(), block.size());
                                raise(SIGKILL);
                                return 0;
                              }),
              testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Names(fs::path(dir.Path())), std::vector<std::string>{"entry"});
  EXPECT_EQ(ReadWholeFile(target), "old");
}

TEST(WriteThenRename, FolderOfAPath) {
  EXPECT_EQ(FolderOf("/a/b/c.wav"), "/a/b");
  EXPECT_EQ(FolderOf("/c.wav"), "/");
  EXPECT_EQ(FolderOf("c.wav"), ".");
}

}  // namespace
