// SPDX-License-Identifier: GPL-3.0-or-later
// What the file stream does on POSIX alone: descriptors closed on exec, the creation mask, links
// never followed, /dev/full, pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "Files.h"
#include "TempFolder.h"
#include "wave/Classes.h"

namespace {

// Checks TFileStream against the system calls themselves, which prepare a descriptor or path
// beforehand or inspect it afterwards. The fixture gives each test its own folder. A stream sits
// in an inner block where the test needs its destructor to have closed the descriptor before going
// on.
class PosixFileStreamTest : public testing::Test {
 protected:
  TempFolder dir;
};

TEST_F(PosixFileStreamTest, ADescriptorOfItsOwnIsClosedOnExec) {
  TFileStream stream(dir.File("a.bin"), fmCreate);
  EXPECT_NE(fcntl(stream.Handle(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(PosixFileStreamTest, AFullDiskIsTheWritesReason) {
  // The device opens normally and refuses each write with ENOSPC, so no real disk has to be
  // filled.
  TFileStream full("/dev/full", fmOpenWrite);
  EXPECT_EQ(full.Write("xyz", 3), 0);
  EXPECT_EQ(full.LastError(), ENOSPC);
}

TEST_F(PosixFileStreamTest, CreatedFileHonoursTheUmask) {
  // The mask belongs to the whole process, so it is put back before an assertion can leave the
  // test. 0666 & ~027 gives the 0640 expected below.
  const mode_t old = ::umask(027);
  { TFileStream stream(dir.File("m.bin"), fmCreate); }
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("m.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(PosixFileStreamTest, CreateRefusesAPlantedLinkAndLeavesItsTargetAlone) {
  const std::string target = dir.File("target.txt");
  const std::string link = dir.File("link.wav");
  WriteWholeFile(target, "precious");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  try {
    TFileStream stream(link, fmCreate);
    FAIL() << "a link was followed";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(link), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadWholeFile(target), "precious");
}

TEST_F(PosixFileStreamTest, PartialWritesAreCarriedOnUntilDone) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::vector<uint8_t> data(1 << 20, 0x5A);  // far more than a pipe holds at once
  std::vector<uint8_t> received;
  // The reader needs its own thread: once the pipe is full, the write blocks until somebody drains
  // it. The join must wait until the writer is destroyed, or the reader would never see the end.
  std::thread reader([&] {
    uint8_t chunk[8192];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
      received.insert(received.end(), chunk, chunk + n);
  });
  {
    TFileStream writer(fds[1], "pipe");
    EXPECT_EQ(writer.Write(data.data(), static_cast<int64_t>(data.size())),
              static_cast<int64_t>(data.size()));
  }  // closes the writing end: the reader sees the end
  reader.join();
  ::close(fds[0]);
  // No lock is needed, as the join has already ended the only thread that fills this vector.
  EXPECT_EQ(received, data);
}

TEST_F(PosixFileStreamTest, TakesOverADescriptorAndClosesIt) {
  const int fd = ::open(dir.File("fd.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    TFileStream stream(fd, dir.File("fd.bin"));
    EXPECT_EQ(stream.Handle(), fd);
    EXPECT_EQ(stream.Write("1234", 4), 4);
  }
  // F_GETFD fails on a closed descriptor. This holds only while nothing opened in between has been
  // given the same number.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(ReadWholeFile(dir.File("fd.bin")), "1234");
}

}  // namespace
