// SPDX-License-Identifier: GPL-3.0-or-later
// The file stream over the system's descriptors and the memory stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Files.h"
#include "TempFolder.h"
#include "wave/Classes.h"

namespace {

// Compares what the streams report with what they hold: file tests read the path back separately
// through ReadWholeFile, memory tests look at Bytes(). Failures show in two ways. A failed write
// returns a short count, with the reason in LastError for files, while a failed open or a bad
// position or size throws. Both stream kinds are held to the same rules for seeking, gaps and
// truncation.
class FileStreamTest : public testing::Test {
 protected:
  TempFolder dir;
};

TEST_F(FileStreamTest, CreateEmptiesAnExistingFileAndAllowsReadingBack) {
  const std::string path = dir.File("a.bin");
  WriteWholeFile(path, "old content that is longer");
  TFileStream stream(path, fmCreate);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Write("hello world", 11), 11);
  // 11 bytes less 5 puts the position at 6, the start of "world".
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  char buffer[16] = {};
  // Asks for 16 bytes and gets the 5 that are left; the zeroed buffer supplies the terminator for
  // the string comparison.
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(stream.Seek(-11, soCurrent), 0);
  EXPECT_EQ(stream.Position(), 0);
  // The stream is still open here, so written bytes must reach the file without waiting for a
  // close.
  EXPECT_EQ(ReadWholeFile(path), "hello world");
}

TEST_F(FileStreamTest, FailuresToOpenNameTheFileAndTheReason) {
  const std::string missing = dir.File("missing.wav");
  try {
    TFileStream stream(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
  }
  // fmCreate makes the file but not the directories leading to it.
  const std::string noDir = dir.File("no/such/dir.wav");
  try {
    TFileStream stream(noDir, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(noDir), std::string::npos) << e.what();
  }
  EXPECT_THROW(TFileStream(-1, "nothing"), EFOpenError);
}

TEST_F(FileStreamTest, FailedWritesReturnWhatWasWrittenAndKeepTheReason) {
  const std::string path = dir.File("r.bin");
  WriteWholeFile(path, "abc");
  TFileStream readOnly(path, fmOpenRead);
  EXPECT_EQ(readOnly.Write("xyz", 3), 0);
  EXPECT_EQ(readOnly.LastError(), EBADF);

  // A new stream, so that the EBADF checked below cannot be left over from the failed Write above.
  TFileStream readOnlyAgain(path, fmOpenRead);
  EXPECT_EQ(readOnlyAgain.WriteAt(1, "xyz", 3), 0);
  EXPECT_EQ(readOnlyAgain.LastError(), EBADF);
  EXPECT_EQ(ReadWholeFile(path), "abc");
}

// Bytes go to the file and come back as they are: no line ends turned into pairs, no end of file
// at a Ctrl-Z (what a text mode would do).
TEST_F(FileStreamTest, BytesGoAndComeBackAsTheyAre) {
  const std::string path = dir.File("b.bin");
  // The explicit length keeps the zero byte and what follows it; without it the string would stop
  // after four bytes.
  const std::string bytes("\n\r\n\x1a\0\xff\n", 7);
  {
    TFileStream stream(path, fmCreate);
    EXPECT_EQ(stream.Write(bytes.data(), 7), 7);
    EXPECT_EQ(stream.WriteAt(7, "\n", 1), 1);
    EXPECT_EQ(stream.Size(), 8);
  }
  EXPECT_EQ(ReadWholeFile(path), bytes + "\n");
  TFileStream again(path, fmOpenRead);
  char buffer[16] = {};
  EXPECT_EQ(again.Read(buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), bytes + "\n");
}

TEST_F(FileStreamTest, PositionalWritesLandInPlaceAndLeaveTheOffset) {
  const std::string path = dir.File("p.bin");
  TFileStream stream(path, fmCreate);
  stream.Write("0123456789", 10);
  // Offset 3 differs from where either WriteAt ends (8 and 13), so a moved position would show.
  stream.Seek(3, soBeginning);
  EXPECT_EQ(stream.WriteAt(6, "ab", 2), 2);
  EXPECT_EQ(stream.WriteAt(12, "z", 1), 1);  // past the end: the gap reads as zeros
  EXPECT_EQ(stream.Position(), 3);
  // Ten bytes, zeros at 10 and 11, then z at 12 make 13.
  EXPECT_EQ(ReadWholeFile(path), std::string("012345ab89\0\0z", 13));
  EXPECT_THROW(stream.WriteAt(-1, "x", 1), EStreamError);
}

TEST_F(FileStreamTest, SetSizeTruncatesOrExtendsAndBadSeeksThrow) {
  TFileStream stream(dir.File("s.bin"), fmCreate);
  stream.Write("0123456789", 10);
  stream.SetSize(4);
  EXPECT_EQ(stream.Position(), 4);  // never left beyond the end
  EXPECT_EQ(stream.Size(), 4);
  // Growing adds zeros at 4 and 5 but leaves the position at 4.
  stream.SetSize(6);
  EXPECT_EQ(ReadWholeFile(dir.File("s.bin")), std::string("0123\0\0", 6));
  EXPECT_THROW(stream.Seek(-1, soBeginning), EStreamError);
  EXPECT_THROW(stream.SetSize(-1), EStreamError);
  EXPECT_EQ(stream.LastError(), EINVAL);
  // Neither refused call has moved the position.
  EXPECT_EQ(stream.Position(), 4);
}

// ---- TMemoryStream --------------------------------------------------------------------------

TEST(MemoryStreamTest, WritesReadsAndSeeksLikeAFile) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("abcdef", 6), 6);
  EXPECT_EQ(stream.Seek(2, soBeginning), 2);
  EXPECT_EQ(stream.Write("XY", 2), 2);
  EXPECT_EQ(stream.Seek(-1, soEnd), 5);
  char c = 0;
  EXPECT_EQ(stream.Read(&c, 1), 1);
  EXPECT_EQ(c, 'f');
  EXPECT_EQ(stream.Read(&c, 1), 0);  // at the end
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "abXYef");
}

TEST(MemoryStreamTest, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream stream;
  stream.Write("ab", 2);
  // Seeking beyond the end is allowed: 2 + 2 = 4. The one-byte write there gives five bytes, with
  // zeros at 2 and 3.
  EXPECT_EQ(stream.Seek(2, soEnd), 4);
  stream.Write("c", 1);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), std::string("ab\0\0c", 5));
}

TEST(MemoryStreamTest, RefusesBadPositionsAndSizes) {
  TMemoryStream stream;
  stream.Write("abc", 3);
  // 3 - 4 would be -1, so it throws and the position stays at 3.
  EXPECT_THROW(stream.Seek(-4, soEnd), EStreamError);
  EXPECT_THROW(stream.SetSize(-1), EStreamError);
  EXPECT_EQ(stream.Position(), 3);
  stream.SetSize(1);
  EXPECT_EQ(stream.Position(), 1);
  // A negative count stores nothing and returns 0 instead of throwing.
  EXPECT_EQ(stream.Write("z", -1), 0);
  EXPECT_EQ(stream.Size(), 1);
}

}  // namespace
