// SPDX-License-Identifier: GPL-3.0-or-later
// What the descriptor owner, the write loops and write-then-rename do on POSIX alone: descriptors
// closed on exec, pipes, /dev/full, modes and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "Files.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/WriteThenRename.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

TEST(FileDescriptor, ADuplicateIsClosedOnExec) {
  const TFileDescriptor file(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const TFileDescriptor copy = file.Duplicate();
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_NE(fcntl(copy.Get(), F_GETFD) & FD_CLOEXEC, 0);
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
  EXPECT_EQ(WriteAll(full.Get(), "", 0), 0);  // nothing to write is no failure
}

TEST(WriteThenRename, GivesTheNewFileTheGivenMode) {
  TempFolder dir;
  const fs::path target = fs::path(dir.Path()) / "entry";
  WriteWholeFile(target, "old");
  ASSERT_EQ(WriteThenRename(target.string(), 0640, std::string("new")).Step, TReplaceStep::Done);
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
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

}  // namespace
