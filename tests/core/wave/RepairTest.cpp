// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing unfinished recordings: files as a killed recorder leaves them, and files that are not
// ours, which must come out untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "ProgramOutput.h"
#include "TempFolder.h"
#include "wave/WaveRepair.h"

namespace {

using Bytes = std::vector<uint8_t>;
using S = TWaveRepairStatus;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes LE16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

WAVEFORMATEX Catalogue(TPCMFormat value) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, value);
  return format;
}

Bytes FormatFields(const WAVEFORMATEX& f) {
  return Cat({LE16(f.wFormatTag), LE16(f.nChannels), LE32(f.nSamplesPerSec),
              LE32(f.nAvgBytesPerSec), LE16(f.nBlockAlign), LE16(f.wBitsPerSample)});
}

// Our 46-byte header with the given sizes.
Bytes Header(const WAVEFORMATEX& f, uint32_t riffSize, uint32_t dataSize) {
  return Cat({Text("RIFF"), LE32(riffSize), Text("WAVE"), Text("fmt "), LE32(18), FormatFields(f),
              LE16(0), Text("data"), LE32(dataSize)});
}

Bytes Samples(size_t count, uint8_t seed = 3) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(seed + i * 5 + i / 251);
  return bytes;
}

// A finished image, as the writer leaves it.
Bytes Finished(const WAVEFORMATEX& f, const Bytes& samples) {
  const uint32_t n = uint32_t(samples.size());
  Bytes image = Cat({Header(f, 38 + n + (n & 1), n), samples});
  if (n & 1) image.push_back(0);
  return image;
}

struct RepairRow {
  const char* name;
  Bytes file;
  S status;
  std::optional<Bytes> repaired;  // the file afterwards; none: left exactly as it was
  uint64_t durationMs;
};

void PrintTo(const RepairRow& r, std::ostream* os) { *os << r.name; }

std::vector<RepairRow> Rows() {
  const WAVEFORMATEX mono16 = Catalogue(Mono16bit8000Hz);      // 16000 bytes a second
  const WAVEFORMATEX stereo16 = Catalogue(Stereo16bit8000Hz);  // 32000
  const WAVEFORMATEX mono8 = Catalogue(Mono8Bit8000Hz);        // 8000, one-byte blocks
  WAVEFORMATEX badAlign = mono16;
  badAlign.nBlockAlign = 3;
  WAVEFORMATEX floats = Catalogue(Stereo16bit48000Hz);
  floats.wFormatTag = 3;
  floats.wBitsPerSample = 32;
  floats.nBlockAlign = 8;
  floats.nAvgBytesPerSec = 384000;
  // What another writer makes: a 16-byte fmt chunk, a LIST chunk, then the samples.
  const Bytes otherWriter = Cat({Text("RIFF"), LE32(4 + 24 + 14 + 8 + 2000), Text("WAVE"),
                                 Text("fmt "), LE32(16), FormatFields(mono16), Text("LIST"),
                                 LE32(6), Text("INFOab"), Text("data"), LE32(2000), Samples(2000)});
  Bytes ourLayoutThenAChunk =
      Cat({Finished(mono16, Samples(2000)), Text("LIST"), LE32(4), Text("INFO")});
  const Bytes riffSize = LE32(uint32_t(ourLayoutThenAChunk.size() - 8));
  const Bytes orphanHeader = Header(mono16, 0, 0);
  std::copy(riffSize.begin(), riffSize.end(), ourLayoutThenAChunk.begin() + 4);

  return {
      {"FinishedFileIsLeftAsItIs", Finished(mono16, Samples(2000)), S::Repaired, std::nullopt, 125},
      {"FinishedOddFileWithItsPadByteIsLeftAsItIs", Finished(mono8, Samples(8001)), S::Repaired,
       std::nullopt, 1000},
      {"OrphanWithZeroSizes", Cat({Header(mono16, 0, 0), Samples(16000)}), S::Repaired,
       Finished(mono16, Samples(16000)), 1000},
      // The sizes of an earlier append: the one in flight reached the file, its sizes did not.
      {"OrphanWithTheSizesOfAnEarlierAppend", Cat({Header(mono16, 38 + 2000, 2000), Samples(6000)}),
       S::Repaired, Finished(mono16, Samples(6000)), 375},
      {"OrphanEndingInPartOfAFrameIsCutToWholeFrames",
       Cat({Header(stereo16, 0, 0), Samples(16003)}), S::Repaired,
       Finished(stereo16, Samples(16000)), 500},
      {"OddOrphanGetsItsPadByte", Cat({Header(mono8, 0, 0), Samples(8001)}), S::Repaired,
       Finished(mono8, Samples(8001)), 1000},
      // Valid but empty: killed before the first buffer. Not worth offering (Empty).
      {"HeaderOnlyOrphan", Header(mono16, 0, 0), S::Empty, Finished(mono16, {}), 0},
      {"HeaderOnlyOrphanWithPartOfAFrame", Cat({Header(stereo16, 0, 0), Samples(3)}), S::Empty,
       Finished(stereo16, {}), 0},
      {"EmptyFile", {}, S::TooShort, std::nullopt, 0},
      {"TruncatedHeader", Bytes(orphanHeader.begin(), orphanHeader.begin() + 30), S::TooShort,
       std::nullopt, 0},
      {"Garbage", Samples(5000, 77), S::NotOurs, std::nullopt, 0},
      {"ShortGarbage", Text("RIFX"), S::NotOurs, std::nullopt, 0},
      {"WavOfAnotherWriter", otherWriter, S::NotOurs, std::nullopt, 0},
      {"OurLayoutFollowedByAnotherChunk", ourLayoutThenAChunk, S::NotOurs, std::nullopt, 0},
      {"FormatThatDoesNotAddUp", Cat({Header(badAlign, 0, 0), Samples(600)}), S::NotOurs,
       std::nullopt, 0},
      {"NotPcm", Cat({Header(floats, 0, 0), Samples(800)}), S::NotOurs, std::nullopt, 0},
  };
}

Bytes ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class RepairTest : public testing::TestWithParam<RepairRow> {
 protected:
  TempFolder dir;
};

TEST_P(RepairTest, RepairsOurOrphansAndLeavesEverythingElseAlone) {
  const RepairRow& row = GetParam();
  const std::string path = dir.File("take.wav");
  WriteFile(path, row.file);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const TWaveRepairResult result = RepairWaveFile(fd);
  ::close(fd);

  EXPECT_EQ(int(result.Status), int(row.status)) << result.Message;
  EXPECT_FALSE(result.Message.empty());
  const Bytes after = ReadBack(path);
  EXPECT_EQ(after, row.repaired.value_or(row.file));
  EXPECT_EQ(result.Changed, row.repaired.has_value());
  if (row.status != S::Repaired && row.status != S::Empty) return;

  EXPECT_EQ(result.DurationMs, row.durationMs);
  EXPECT_EQ(result.DataBytes, uint64_t(after[42] | after[43] << 8 | after[44] << 16));
  EXPECT_EQ(std::memcmp(&result.Format, after.data() + 20, 16), 0);
  // An independent reader agrees.
  const std::string script =
      "import sys, wave\n"
      "with wave.open(sys.argv[1], \"rb\") as w:\n"
      "    print(w.getnframes(), len(w.readframes(w.getnframes())))\n";
  const uint64_t frames = result.DataBytes / result.Format.nBlockAlign;
  EXPECT_EQ(ProgramOutput({TIRSOLET_PYTHON3, "-c", script, path}),
            std::to_string(frames) + " " + std::to_string(result.DataBytes) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, RepairTest, testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairFailureTest, FileThatCannotBeWrittenIsReportedAndLeftAsItWas) {
  TempFolder dir;
  const std::string path = dir.File("orphan.wav");
  const Bytes orphan = Cat({Header(Catalogue(Mono16bit8000Hz), 0, 0), Samples(3000)});
  WriteFile(path, orphan);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const TWaveRepairResult result = RepairWaveFile(fd);
  ::close(fd);
  EXPECT_EQ(int(result.Status), int(S::IoError));
  EXPECT_EQ(result.Error, EBADF);
  EXPECT_NE(result.Message.find(std::strerror(EBADF)), std::string::npos) << result.Message;
  EXPECT_FALSE(result.Changed);
  EXPECT_EQ(ReadBack(path), orphan);

  EXPECT_EQ(int(RepairWaveFile(-1).Status), int(S::IoError));
}

// An odd count needs a pad byte behind the samples; on a full disk the file cannot grow by it,
// and the last sample is given up instead.
TEST(RepairFailureTest, PadByteThatDoesNotFitGivesUpTheLastBlock) {
  TempFolder dir;
  const std::string path = dir.File("odd.wav");
  const WAVEFORMATEX mono8 = Catalogue(Mono8Bit8000Hz);
  WriteFile(path, Cat({Header(mono8, 0, 0), Samples(8001)}));
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TWaveRepairResult result;
  {
    TFileSizeLimit full(46 + 8001);
    result = RepairWaveFile(fd);
  }
  ::close(fd);
  EXPECT_EQ(int(result.Status), int(S::Repaired)) << result.Message;
  EXPECT_EQ(result.DataBytes, 8000u);
  EXPECT_NE(result.Message.find(std::strerror(EFBIG)), std::string::npos) << result.Message;
  EXPECT_EQ(ReadBack(path), Finished(mono8, Samples(8000)));
}

}  // namespace
