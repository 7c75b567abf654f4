// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptor owner, the read and write loops and write-then-rename, as every system does them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "PlatformFiles.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/WriteThenRename.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;
using platformtest::IsOpenNumber;
using platformtest::OffsetOf;
using platformtest::OpenReadWrite;

TEST(FileDescriptor, ClosesOnceWithItsLastOwner) {
  TempFolder dir;
  int number = -1;
  {
    TFileDescriptor first(OpenReadWrite(dir / "f"));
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

  TFileDescriptor released(OpenReadWrite(dir / "f"));
  const int kept = released.Release();
  EXPECT_FALSE(released.IsOpen());
  EXPECT_TRUE(IsOpenNumber(kept));
  const TFileDescriptor adopted(kept);

  TFileDescriptor closed(OpenReadWrite(dir / "f"));
  EXPECT_EQ(closed.Close(), 0);
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.Close(), 0);  // nothing left to close
}

TEST(FileDescriptor, ADuplicateSharesTheOpenFile) {
  TempFolder dir;
  const TFileDescriptor file(OpenReadWrite(dir / "f"));
  TFileDescriptor copy = file.Duplicate();
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_NE(copy.Get(), file.Get());
  ASSERT_EQ(WriteAll(copy.Get(), "abc", 3), 0);
  EXPECT_EQ(OffsetOf(file.Get()), 3);  // one offset for both
  EXPECT_FALSE(TFileDescriptor().Duplicate().IsOpen());
}

TEST(WriteAll, AtAPositionLeavesTheOffsetAlone) {
  TempFolder dir;
  const TFileDescriptor file(OpenReadWrite(dir / "f"));
  ASSERT_EQ(WriteAll(file.Get(), "0123456789", 10), 0);
  ASSERT_EQ(WriteAllAt(file.Get(), "ab", 2, 3), 0);
  EXPECT_EQ(OffsetOf(file.Get()), 10);
  // Past the end: the gap reads as zeros.
  ASSERT_EQ(WriteAllAt(file.Get(), "z", 1, 12), 0);
  EXPECT_EQ(OffsetOf(file.Get()), 10);
  EXPECT_EQ(ReadWholeFile(dir / "f"), std::string("012ab56789\0\0z", 13));
  EXPECT_EQ(WriteAll(-1, "abc", 3), EBADF);
  EXPECT_EQ(WriteAllAt(-1, "abc", 3, 0), EBADF);
}

// Reads at a position read what is there, stop at the end of the file, and leave the offset
// alone; truncating cuts the file without moving the offset.
TEST(ReadAllAt, ReadsUpToTheEndAndLeavesTheOffsetAlone) {
  TempFolder dir;
  WriteWholeFile(dir / "f", "0123456789");
  const TFileDescriptor file(OpenReadWrite(dir / "f"));
  ASSERT_EQ(WriteAll(file.Get(), "ab", 2), 0);
  char buffer[16] = {};
  size_t read = 99;
  EXPECT_EQ(ReadAllAt(file.Get(), buffer, 4, 1, &read), 0);
  EXPECT_EQ(std::string(buffer, read), "b234");
  EXPECT_EQ(ReadAllAt(file.Get(), buffer, sizeof buffer, 7, &read), 0);
  EXPECT_EQ(std::string(buffer, read), "789");
  EXPECT_EQ(ReadAllAt(file.Get(), buffer, sizeof buffer, 40, &read), 0);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(OffsetOf(file.Get()), 2);
  EXPECT_EQ(ReadAllAt(-1, buffer, 1, 0, &read), EBADF);

  EXPECT_EQ(TruncateFile(file.Get(), 5), 0);
  EXPECT_EQ(OffsetOf(file.Get()), 2);
  EXPECT_EQ(ReadWholeFile(dir / "f"), "ab234");
  EXPECT_EQ(TruncateFile(file.Get(), 8), 0);  // longer: zeros
  EXPECT_EQ(ReadWholeFile(dir / "f"), std::string("ab234\0\0\0", 8));
  EXPECT_EQ(TruncateFile(-1, 0), EBADF);
}

// Flushing a file to the disk leaves its content and offset as they were; a folder flushes too;
// what is not open is refused with the system's reason.
TEST(SyncFileData, FlushesAnOpenFileAndItsFolderAndRefusesWhatIsNotOpen) {
  TempFolder dir;
  const TFileDescriptor file(OpenReadWrite(dir / "f"));
  ASSERT_EQ(WriteAll(file.Get(), "audio", 5), 0);
  EXPECT_EQ(SyncFileData(file.Get()), 0);
  EXPECT_EQ(OffsetOf(file.Get()), 5);
  EXPECT_EQ(ReadWholeFile(dir / "f"), "audio");
  EXPECT_EQ(SyncFolder(dir.Path()), 0);
  EXPECT_EQ(SyncFileData(-1), EBADF);
}

// Reads at the offset move it past what they read and stop at the end of the file; seeks move
// it from each origin with 64-bit offsets; a file's facts are its kind and size.
TEST(ReadAll, ReadsAtTheOffsetSeeksAndDescribes) {
  TempFolder dir;
  WriteWholeFile(dir / "f", "0123456789");
  const TFileDescriptor file(OpenReadWrite(dir / "f"));
  char buffer[16] = {};
  size_t read = 99;
  EXPECT_EQ(ReadAll(file.Get(), buffer, 4, &read), 0);
  EXPECT_EQ(std::string(buffer, read), "0123");
  EXPECT_EQ(OffsetOf(file.Get()), 4);
  EXPECT_EQ(ReadAll(file.Get(), buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(std::string(buffer, read), "456789");
  EXPECT_EQ(ReadAll(file.Get(), buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(ReadAll(-1, buffer, 1, &read), EBADF);

  const int64_t beyond4GiB = int64_t{5} << 30;
  const struct {
    int64_t Offset;
    int Whence;
    int64_t Position;
  } seeks[] = {
      {3, SEEK_SET, 3}, {2, SEEK_CUR, 5}, {-1, SEEK_END, 9}, {beyond4GiB, SEEK_SET, beyond4GiB}};
  for (const auto& s : seeks) {
    int64_t position = -7;
    EXPECT_EQ(SeekFile(file.Get(), s.Offset, s.Whence, position), 0) << s.Offset;
    EXPECT_EQ(position, s.Position);
  }
  int64_t position = -7;
  EXPECT_EQ(SeekFile(file.Get(), -20, SEEK_SET, position), EINVAL);
  EXPECT_EQ(position, -7);
  EXPECT_EQ(SeekFile(-1, 0, SEEK_SET, position), EBADF);

  TFileFacts facts;
  ASSERT_EQ(DescribeFile(file.Get(), facts), 0);
  EXPECT_TRUE(facts.Regular);
  EXPECT_EQ(facts.Size, 10);  // a seek past the end writes nothing
  EXPECT_EQ(DescribeFile(-1, facts), EBADF);
}

// The copy reads from the first byte whatever the source's offset, and leaves that offset alone.
TEST(CopyFromStart, CopiesEveryByteFromTheFirst) {
  TempFolder dir;
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
  WriteWholeFile(dir / "from", content);
  const TFileDescriptor from(OpenReadWrite(dir / "from"));
  const TFileDescriptor to(OpenReadWrite(dir / "to"));
  ASSERT_EQ(WriteAll(from.Get(), content.data(), 7), 0);  // offset 7
  ASSERT_EQ(WriteAll(to.Get(), "head", 4), 0);
  EXPECT_EQ(CopyFromStart(from.Get(), to.Get()), 0);
  EXPECT_EQ(OffsetOf(from.Get()), 7);
  EXPECT_TRUE(ReadWholeFile(dir / "to") == "head" + content);
  EXPECT_EQ(CopyFromStart(-1, to.Get()), EBADF);
}

TEST(ReadSmallFile, ReadsUpToTheLimit) {
  TempFolder dir;
  WriteWholeFile(dir / "f", "line\r\nnext");
  EXPECT_EQ(ReadSmallFile(dir / "f", 100), "line\r\nnext");  // byte for byte
  EXPECT_EQ(ReadSmallFile(dir / "f", 4), "line");
  EXPECT_EQ(ReadSmallFile(dir / "missing", 100), "");
}

TEST(WriteThenRename, PutsTheWholeContentUnderTheName) {
  TempFolder dir;
  const std::string target = dir / "entry";
  WriteWholeFile(target, "old content, longer than the new one");
  const TReplaceResult result = WriteThenRename(target, 0640, std::string("new"));
  EXPECT_EQ(result.Step, TReplaceStep::Done);
  EXPECT_TRUE(result.Replaced());
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"entry"});
  // A new name.
  EXPECT_TRUE(WriteThenRename(dir / "other", 0644, std::string("x")).Replaced());
  EXPECT_EQ(ReadWholeFile(dir / "other"), "x");
}

// Whichever step fails, the old file keeps its content and no new file is left behind.
TEST(WriteThenRename, AFailureLeavesTheOldFileAndNoStrayFile) {
  TempFolder dir;
  const std::string target = dir / "entry";
  WriteWholeFile(target, "old");

  // Part of the content written, then a failure.
  const TReplaceResult unfilled = WriteThenRename(target, 0644, [](int fd) {
    EXPECT_EQ(WriteAll(fd, "partial", 7), 0);
    return EIO;
  });
  EXPECT_EQ(unfilled.Step, TReplaceStep::Write);
  EXPECT_EQ(unfilled.Error, EIO);
  EXPECT_FALSE(unfilled.Replaced());
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"entry"});

  const TReplaceResult noFolder = WriteThenRename(dir / "missing/entry", 0644, "x");
  EXPECT_EQ(noFolder.Step, TReplaceStep::Create);
  EXPECT_EQ(noFolder.Error, ENOENT);

  // A folder with something in it cannot be renamed over.
  fs::create_directory(dir / "folder");
  WriteWholeFile(dir / "folder/inside", "kept");
  const TReplaceResult onFolder = WriteThenRename(dir / "folder", 0644, "x");
  EXPECT_EQ(onFolder.Step, TReplaceStep::Rename);
  EXPECT_NE(onFolder.Error, 0);
  EXPECT_EQ(ReadWholeFile(dir / "folder/inside"), "kept");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"entry", "folder"}));
}

TEST(WriteThenRename, FolderOfAPath) {
  EXPECT_EQ(FolderOf("/a/b/c.wav"), "/a/b");
  EXPECT_EQ(FolderOf("/c.wav"), "/");
  EXPECT_EQ(FolderOf("c.wav"), ".");
}

}  // namespace
