// SPDX-License-Identifier: GPL-3.0-or-later
// The RIFF WAVE writer, byte by byte against images worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestStreams.h"
#include "wave/WaveUtils.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The fmt payload of Mono16bit8000Hz, the recorder's default format.
const Bytes kDefaultFormatPayload = {0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80,
                                     0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00};

Bytes PcmHeader(uint32_t riffSize, const Bytes& formatPayload, uint32_t dataSize) {
  return Cat({Text("RIFF"), LE32(riffSize), Text("WAVE"), Text("fmt "), LE32(18), formatPayload,
              Text("data"), LE32(dataSize)});
}

WAVEFORMATEX Catalogue(TPCMFormat value) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, value);
  return format;
}

Bytes Pattern(size_t count, uint8_t seed = 1) {
  Bytes data(count);
  for (size_t i = 0; i < count; ++i) data[i] = uint8_t(seed + i * 7);
  return data;
}

Bytes Payload(const WAVEFORMATEX& format) {
  Bytes payload(18);
  std::memcpy(payload.data(), &format, 18);
  return payload;
}

// The complete image of a PCM format holding `samples`, pad byte included.
Bytes PcmImage(const WAVEFORMATEX& format, const Bytes& samples) {
  const uint32_t n = uint32_t(samples.size());
  Bytes image = Cat({PcmHeader(38 + n + (n & 1), Payload(format), n), samples});
  if (n & 1) image.push_back(0);
  return image;
}

// "" when the two images are equal, else where they first differ (images of thousands of bytes
// are too long to print whole).
std::string Difference(const Bytes& actual, const Bytes& expected) {
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      return "byte " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", expected " +
             std::to_string(expected[i]);
    }
  }
  if (actual.size() == expected.size()) return "";
  return std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size());
}

// Stereo 16-bit frames whose channels tell each other apart: frame f holds f on the left and its
// complement on the right, so that any shift of the frames shows.
Bytes StereoFrames(uint32_t first, uint32_t count) {
  Bytes bytes;
  for (uint32_t f = first; f < first + count; ++f) {
    const uint16_t left = uint16_t(f), right = uint16_t(~f);
    bytes.insert(bytes.end(),
                 {uint8_t(left), uint8_t(left >> 8), uint8_t(right), uint8_t(right >> 8)});
  }
  return bytes;
}

// ---- Whole images ---------------------------------------------------------------------------

TEST(WaveWriterTest, EmptyRecordingGivesA46ByteImage) {
  TMemoryStream stream;
  const WAVEFORMATEX format = Catalogue(Mono16bit8000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);

  // While open, both sizes say 0.
  EXPECT_EQ(stream.Bytes(), PcmHeader(0, kDefaultFormatPayload, 0));
  EXPECT_EQ(riff.ckid, mmioStringToFOURCC("RIFF"));
  EXPECT_EQ(riff.fccType, mmioStringToFOURCC("WAVE"));
  EXPECT_EQ(riff.cksize, 0u);
  EXPECT_EQ(riff.dwDataOffset, 8u);
  EXPECT_EQ(data.ckid, mmioStringToFOURCC("data"));
  EXPECT_EQ(data.cksize, 0u);
  EXPECT_EQ(data.dwDataOffset, 46u);

  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  EXPECT_EQ(stream.Bytes(), PcmHeader(38, kDefaultFormatPayload, 0));
}

struct ImageRow {
  const char* name;
  TPCMFormat format;
  std::vector<int64_t> appends;  // sizes of the appends, in order
  uint32_t dataSize;
  uint32_t riffSize;
  size_t length;  // of the finished image, pad byte included
};

void PrintTo(const ImageRow& r, std::ostream* os) { *os << r.name; }

class WaveImageTest : public testing::TestWithParam<ImageRow> {};

TEST_P(WaveImageTest, SamplesFollowTheHeaderInOrderWithThePadByte) {
  const ImageRow& row = GetParam();
  TMemoryStream stream;
  const WAVEFORMATEX format = Catalogue(row.format);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  Bytes samples;
  for (int64_t count : row.appends) {
    const Bytes part = Pattern(count, uint8_t(samples.size()));
    EXPECT_EQ(mmioWrite(handle, part.data(), count), count);
    samples.insert(samples.end(), part.begin(), part.end());
    // Before finishing, after every append, the stream holds the complete image of what it has.
    EXPECT_EQ(Difference(stream.Bytes(), PcmImage(format, samples)), "")
        << "after " << samples.size() << " bytes";
  }
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));

  const Bytes& image = stream.Bytes();
  ASSERT_EQ(image.size(), row.length);
  Bytes payload(18);
  std::memcpy(payload.data(), &format, 18);
  const Bytes header = PcmHeader(row.riffSize, payload, row.dataSize);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 46), header);
  EXPECT_EQ(Bytes(image.begin() + 46, image.begin() + 46 + samples.size()), samples);
  if (row.length > 46 + samples.size()) {
    EXPECT_EQ(image.back(), 0);  // the pad byte
  }
  EXPECT_EQ(data.cksize, row.dataSize);
}

INSTANTIATE_TEST_SUITE_P(
    Images, WaveImageTest,
    testing::Values(
        // One full default buffer of an 8-bit mono format: odd, so one pad byte follows.
        ImageRow{"OddBufferGetsPadByte", Mono8bit11025Hz, {11025}, 11025, 11064, 11072},
        ImageRow{"SingleByte", Mono8Bit8000Hz, {1}, 1, 40, 48},
        ImageRow{"OddTotalOfSeveralAppends", Mono8bit44100Hz, {100, 0, 7}, 107, 146, 154},
        ImageRow{"EvenNeedsNoPad", Stereo16bit48000Hz, {192000, 4}, 192004, 192042, 192050}),
    [](const auto& info) { return std::string(info.param.name); });

// A format record followed in memory by its extra bytes.
#pragma pack(push, 1)
struct ExtendedFormat {
  WAVEFORMATEX format;
  uint8_t extra[64];
};
#pragma pack(pop)

class ExtraFormatBytesTest : public testing::TestWithParam<uint16_t> {};

// Small headers get both sizes in one write, long ones (64 extra bytes) field by field: either
// way the image is complete after every append, not only once finished.
TEST_P(ExtraFormatBytesTest, FmtChunkCarriesThemAndTheSizesAreRightAfterEveryAppend) {
  const uint16_t cbSize = GetParam();
  ExtendedFormat ext{};
  FillPCMFormat(ext.format, Mono16bit8000Hz);
  ext.format.cbSize = cbSize;
  for (size_t i = 0; i < sizeof ext.extra; ++i) ext.extra[i] = uint8_t(0xA0 + i);
  Bytes tail(ext.extra, ext.extra + cbSize);
  if (cbSize & 1) tail.push_back(0);  // the fmt chunk's pad byte
  TMemoryStream stream;
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &ext.format, riff, data);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(data.dwDataOffset, 46u + tail.size());

  Bytes payload = kDefaultFormatPayload;
  payload[16] = uint8_t(cbSize);
  Bytes samples, expected;
  for (const Bytes& append : {Bytes{0x11, 0x22}, Bytes{0x33, 0x44, 0x55, 0x66}}) {
    EXPECT_EQ(mmioWrite(handle, append.data(), int64_t(append.size())), int64_t(append.size()));
    samples.insert(samples.end(), append.begin(), append.end());
    const auto n = uint32_t(samples.size());
    expected = Cat({Text("RIFF"), LE32(uint32_t(38 + tail.size()) + n), Text("WAVE"), Text("fmt "),
                    LE32(18 + cbSize), payload, tail, Text("data"), LE32(n), samples});
    EXPECT_EQ(Difference(stream.Bytes(), expected), "") << "after " << n << " bytes";
  }
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  EXPECT_EQ(Difference(stream.Bytes(), expected), "") << "once finished";
}

INSTANTIATE_TEST_SUITE_P(CbSize, ExtraFormatBytesTest, testing::Values(1, 2, 64));

TEST(WaveWriterTest, EarlierLongerContentIsDiscarded) {
  TempFolder dir;
  const std::string path = dir.File("old.wav");
  {
    TFileStream old(path, fmCreate);
    const Bytes junk(5000, 0xEE);
    old.Write(junk.data(), 5000);
  }
  TFileStream stream(path, fmOpenReadWrite);
  stream.Seek(1234, soBeginning);
  const WAVEFORMATEX format = Catalogue(Mono16bit8000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(mmioWrite(handle, "\x01\x02", 2), 2);
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));

  EXPECT_EQ(stream.Size(), 48);
  Bytes image(48);
  stream.Seek(0, soBeginning);
  ASSERT_EQ(stream.Read(image.data(), 48), 48);
  EXPECT_EQ(image, Cat({PcmHeader(40, kDefaultFormatPayload, 2), {0x01, 0x02}}));
}

TEST(WaveWriterTest, AppendsGoWhereTheHandleStandsWhateverMovedTheStream) {
  TMemoryStream stream;
  const WAVEFORMATEX format = Catalogue(Mono8Bit8000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  stream.Seek(0, soBeginning);
  EXPECT_EQ(mmioWrite(handle, "ab", 2), 2);
  stream.Seek(3, soBeginning);
  EXPECT_EQ(mmioWrite(handle, "cd", 2), 2);
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  const Bytes mono8Payload = {0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x40,
                              0x1F, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00};
  EXPECT_EQ(stream.Bytes(), Cat({PcmHeader(42, mono8Payload, 4), Text("abcd")}));
}

// ---- Refusals and failures ------------------------------------------------------------------

TEST(WaveWriterTest, RefusesWhatIsNotAStreamOrNotAFormat) {
  const WAVEFORMATEX format = Catalogue(Mono16bit8000Hz);
  MMCKINFO riff{}, data{};
  TObject notAStream;
  EXPECT_EQ(BeginWaveFile(nullptr, &format, riff, data), nullptr);
  EXPECT_EQ(BeginWaveFile(&notAStream, &format, riff, data), nullptr);

  TMemoryStream stream;
  stream.Write("keep", 4);
  EXPECT_EQ(BeginWaveFile(&stream, nullptr, riff, data), nullptr);
  EXPECT_EQ(stream.Bytes(), Text("keep"));
}

TEST(WaveWriterTest, InvalidHandlesAreRefused) {
  EXPECT_EQ(mmioWrite(nullptr, "x", 1), -1);
  MMCKINFO riff{}, data{};
  EXPECT_FALSE(FinishWaveFile(nullptr, riff, data));

  TMemoryStream stream;
  const WAVEFORMATEX format = Catalogue(Mono8Bit8000Hz);
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(mmioWrite(handle, "x", -1), -1);
  EXPECT_EQ(mmioWrite(handle, nullptr, 1), -1);
  EXPECT_EQ(mmioWrite(handle, nullptr, 0), 0);
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  // Once finished the handle is gone: using it again is refused, not followed.
  EXPECT_EQ(mmioWrite(handle, "x", 1), -1);
  EXPECT_EQ(WaveAppendRoom(handle), -1);
  EXPECT_FALSE(FinishWaveFile(handle, riff, data));
  EXPECT_EQ(stream.Bytes().size(), 46u);
}

class HeaderFaultTest : public testing::TestWithParam<FaultyStream::Fault> {};

// Fails the first write, then the second, and so on, until the header no longer reaches the
// fault. Every fault gives no handle and leaves the stream emptied with at most a partial header.
TEST_P(HeaderFaultTest, AnyFailingHeaderStepGivesNoHandle) {
  ExtendedFormat ext{};
  FillPCMFormat(ext.format, Mono8Bit8000Hz);
  ext.format.cbSize = 1;  // so that the fmt chunk's pad byte is a step of its own too
  int failures = 0;
  for (int failing = 1;; ++failing) {
    FaultyStream stream;
    const Bytes old(100, 0xEE);
    stream.Write(old.data(), 100);
    stream.writes = 0;
    stream.writeFault = GetParam();
    stream.failingWrite = failing;
    MMCKINFO riff{}, data{};
    HMMIO handle = BeginWaveFile(&stream, &ext.format, riff, data);
    if (!stream.faultFired) {
      ASSERT_NE(handle, nullptr);
      FinishWaveFile(handle, riff, data);
      break;
    }
    ++failures;
    EXPECT_EQ(handle, nullptr) << "write " << failing;
    EXPECT_LT(stream.Bytes().size(), 56u) << "write " << failing;
    for (uint8_t b : stream.Bytes()) EXPECT_NE(b, 0xEE) << "old content left, write " << failing;
  }
  EXPECT_GE(failures, 5);  // RIFF head, fmt head, payload, pad, fmt size, data head
}

INSTANTIATE_TEST_SUITE_P(Faults, HeaderFaultTest,
                         testing::Values(FaultyStream::Fault::WritesNothing,
                                         FaultyStream::Fault::WritesShort,
                                         FaultyStream::Fault::Throws));

TEST(WaveWriterTest, StreamThatCannotBeEmptiedOrPositionedGivesNoHandle) {
  const WAVEFORMATEX format = Catalogue(Mono8Bit8000Hz);
  MMCKINFO riff{}, data{};
  FaultyStream noResize;
  noResize.Write("keep", 4);
  noResize.setSizeThrows = true;
  EXPECT_EQ(BeginWaveFile(&noResize, &format, riff, data), nullptr);

  FaultyStream noSeek;
  noSeek.throwingSeekFrom = 1;
  EXPECT_EQ(BeginWaveFile(&noSeek, &format, riff, data), nullptr);
  EXPECT_TRUE(noSeek.Bytes().empty());
}

TEST(WaveWriterTest, ThrowingStreamMakesTheAppendReturnMinusOneAndTheImageStaysConsistent) {
  FaultyStream stream;
  const WAVEFORMATEX format = Catalogue(Mono8Bit8000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(mmioWrite(handle, "abc", 3), 3);
  stream.writeFault = FaultyStream::Fault::Throws;
  stream.failingWrite = stream.writes + 1;
  EXPECT_EQ(mmioWrite(handle, "XYZ", 3), -1);
  EXPECT_EQ(mmioWrite(handle, "d", 1), 1);  // goes on where the last good append ended
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  const Bytes& image = stream.Bytes();
  ASSERT_EQ(image.size(), 50u);
  EXPECT_EQ(Bytes(image.begin() + 38, image.end()), Cat({Text("data"), LE32(4), Text("abcd")}));
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 8), LE32(42));
}

TEST(WaveWriterTest, ShortAppendLeavesAConsistentFinishedImage) {
  FaultyStream stream;
  const WAVEFORMATEX format = Catalogue(Mono8Bit8000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  stream.writeFault = FaultyStream::Fault::WritesShort;
  stream.failingWrite = stream.writes + 1;
  const Bytes samples = Pattern(202);
  EXPECT_EQ(mmioWrite(handle, samples.data(), 202), 101);  // half of it reached the stream
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  const Bytes& image = stream.Bytes();
  ASSERT_EQ(image.size(), 46u + 101 + 1);
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 8), LE32(38 + 101 + 1));
  EXPECT_EQ(Bytes(image.begin() + 42, image.begin() + 46), LE32(101));
  EXPECT_EQ(Bytes(image.begin() + 46, image.end() - 1),
            Bytes(samples.begin(), samples.begin() + 101));
  EXPECT_EQ(image.back(), 0);
}

// The disk fills in the middle of a frame, then space returns. Only whole frames may stay:
// otherwise every later frame is shifted (by 3 bytes here: left and right channels mixed up, the
// 16-bit samples split across frames).
TEST(WaveWriterTest, DiskThatFillsAndFreesAgainLeavesWholeFramesInOrder) {
  FillingStream stream;
  stream.capacity = 100001;  // room for 99955 sample bytes: 24988 frames and 3 bytes
  const WAVEFORMATEX format = Catalogue(Stereo16bit48000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  constexpr uint32_t kBufferFrames = 4800;
  Bytes expected;
  uint32_t first = 0;
  for (; first < 5 * kBufferFrames; first += kBufferFrames) {
    const Bytes buffer = StereoFrames(first, kBufferFrames);
    ASSERT_EQ(mmioWrite(handle, buffer.data(), 4 * kBufferFrames), 4 * kBufferFrames);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
  }
  const Bytes filling = StereoFrames(first, kBufferFrames);
  EXPECT_EQ(mmioWrite(handle, filling.data(), 4 * kBufferFrames), 4 * (24988 - first));
  const Bytes kept = StereoFrames(first, 24988 - first);
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(Difference(stream.Bytes(), PcmImage(format, expected)), "")
      << "valid while the disk is full";

  stream.capacity = INT64_MAX;
  const Bytes later = StereoFrames(first + kBufferFrames, kBufferFrames);
  EXPECT_EQ(mmioWrite(handle, later.data(), 4 * kBufferFrames), 4 * kBufferFrames);
  expected.insert(expected.end(), later.begin(), later.end());
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  EXPECT_EQ(Difference(stream.Bytes(), PcmImage(format, expected)), "");
}

struct FailedAppendRow {
  const char* name;
  TPCMFormat format;
  FaultyStream::Fault fault;
  int failingStep;  // which write of the append fails: 1 the samples, then pad byte and sizes
  int64_t count;    // bytes appended
  int64_t result;   // what mmioWrite gives
  int64_t kept;     // of the appended bytes, those the image keeps
  bool sizesWritten;
};

void PrintTo(const FailedAppendRow& r, std::ostream* os) { *os << r.name; }

class FailedAppendTest : public testing::TestWithParam<FailedAppendRow> {};

// An append fails between two good ones. Whatever the failure, the image on the stream is at once
// a valid WAV of whole blocks, the following append lands behind them, and finishing gives the
// same bytes.
TEST_P(FailedAppendTest, ImageStaysValidAndAligned) {
  const FailedAppendRow& row = GetParam();
  FaultyStream stream;
  const WAVEFORMATEX format = Catalogue(row.format);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  const Bytes before = Pattern(4 * format.nBlockAlign, 1);
  ASSERT_EQ(mmioWrite(handle, before.data(), int64_t(before.size())), int64_t(before.size()));

  stream.writeFault = row.fault;
  stream.failingWrite = stream.writes + row.failingStep;
  const Bytes failing = Pattern(size_t(row.count), 101);
  EXPECT_EQ(mmioWrite(handle, failing.data(), row.count), row.result);
  ASSERT_TRUE(stream.faultFired);
  Bytes expected = Cat({before, Bytes(failing.begin(), failing.begin() + row.kept)});
  if (row.sizesWritten) {
    EXPECT_EQ(Difference(stream.Bytes(), PcmImage(format, expected)), "");
  }

  const Bytes after = Pattern(2 * format.nBlockAlign, 201);
  EXPECT_EQ(mmioWrite(handle, after.data(), int64_t(after.size())), int64_t(after.size()));
  expected = Cat({expected, after});
  EXPECT_EQ(Difference(stream.Bytes(), PcmImage(format, expected)), "");
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  EXPECT_EQ(Difference(stream.Bytes(), PcmImage(format, expected)), "");
}

using F = FaultyStream::Fault;
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedAppendTest,
    testing::Values(
        // 101 of 202 bytes arrive: 25 whole stereo frames stay, the odd byte goes.
        FailedAppendRow{"ShortWriteCutToWholeFrames", Stereo16bit8000Hz, F::WritesShort, 1, 202,
                        100, 100, true},
        FailedAppendRow{"ShortWriteOfOneByteBlocksKeepsAll", Mono8Bit8000Hz, F::WritesShort, 1, 202,
                        101, 101, true},
        FailedAppendRow{"NothingWritten", Stereo16bit8000Hz, F::WritesNothing, 1, 200, 0, 0, true},
        // Half of it arrived before the throw: it is cut away, as nobody knows where it ends.
        FailedAppendRow{"StoredPartThenThrew", Mono16bit8000Hz, F::StoresHalfThenThrows, 1, 200, -1,
                        0, true},
        FailedAppendRow{"Threw", Mono16bit8000Hz, F::Throws, 1, 200, -1, 0, true},
        // An odd count whose pad byte cannot be written gives up its last byte instead.
        FailedAppendRow{"PadByteRefused", Mono8bit11025Hz, F::WritesNothing, 2, 11025, 11024, 11024,
                        true},
        // The samples arrived but the header could not say so: reported, kept, and the sizes
        // are written with the next append.
        FailedAppendRow{"SizeFieldRefused", Stereo16bit8000Hz, F::WritesNothing, 2, 200, -1, 200,
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveWriterTest, FinishReportsSizesThatDidNotReachTheStream) {
  FaultyStream stream;
  const WAVEFORMATEX format = Catalogue(Mono8Bit8000Hz);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  stream.writeFault = FaultyStream::Fault::WritesNothing;
  stream.failingWrite = stream.writes + 1;
  EXPECT_FALSE(FinishWaveFile(handle, riff, data));
}

// ---- The 32-bit size limit ------------------------------------------------------------------

struct LimitRow {
  const char* name;
  uint16_t channels;
  uint16_t bits;
  uint16_t cbSize;
  int64_t dataSize;  // the most sample bytes the image can hold
  uint32_t riffSize;
  int64_t length;
};

void PrintTo(const LimitRow& r, std::ostream* os) { *os << r.name; }

class SizeLimitTest : public testing::TestWithParam<LimitRow> {};

// Appends one-mebibyte buffers until the writer cuts them. The image is then at the limit, ends on
// a whole block, and its finished header describes it exactly.
TEST_P(SizeLimitTest, AppendsAreCutAtTheLastWholeBlockThatFits) {
  const LimitRow& row = GetParam();
  ExtendedFormat ext{};
  ext.format.wFormatTag = WAVE_FORMAT_PCM;
  ext.format.nChannels = row.channels;
  ext.format.nSamplesPerSec = 48000;
  ext.format.wBitsPerSample = row.bits;
  ext.format.nBlockAlign = uint16_t(row.channels * row.bits / 8);
  ext.format.nAvgBytesPerSec = 48000u * ext.format.nBlockAlign;
  ext.format.cbSize = row.cbSize;

  SparseStream stream;
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &ext.format, riff, data);
  ASSERT_NE(handle, nullptr);
  const int64_t dataStart = data.dwDataOffset;
  EXPECT_EQ(WaveAppendRoom(handle), row.dataSize);

  const Bytes buffer(1 << 20);
  const int64_t count = int64_t(buffer.size());
  int64_t total = 0;
  int64_t written;
  while ((written = mmioWrite(handle, buffer.data(), count)) == count) total += written;
  total += written;
  EXPECT_LT(written, count);
  EXPECT_EQ(total, row.dataSize);
  EXPECT_EQ(total % ext.format.nBlockAlign, 0);
  EXPECT_EQ(mmioWrite(handle, buffer.data(), count), 0);  // full: nothing more goes in
  EXPECT_EQ(mmioWrite(handle, buffer.data(), 1), 0);
  EXPECT_EQ(WaveAppendRoom(handle), 0);

  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
  EXPECT_EQ(stream.LE32(4), row.riffSize);
  EXPECT_EQ(stream.LE32(dataStart - 4), uint32_t(row.dataSize));
  EXPECT_EQ(stream.Size(), row.length);
  EXPECT_EQ(int64_t(row.riffSize), row.length - 8);
  if (row.dataSize % 2) {
    EXPECT_EQ(stream.Byte(dataStart + row.dataSize), 0);  // pad byte
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SizeLimitTest,
    testing::Values(
        // Header 46 bytes: room for 4294967257 bytes of samples and pad; an even count fits.
        LimitRow{"Mono8", 1, 8, 0, 4294967256, 4294967294u, 4294967302},
        LimitRow{"Stereo16", 2, 16, 0, 4294967256, 4294967294u, 4294967302},
        // 16-byte blocks: 4294967256 leaves 8 bytes of a block, which are cut.
        LimitRow{"Block16", 8, 16, 0, 4294967248, 4294967286u, 4294967294},
        // Header 48 bytes, 3-byte blocks: an odd count plus its pad byte fills the image.
        LimitRow{"Block3WithExtraFormatByte", 1, 24, 1, 4294967253, 4294967294u, 4294967302}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
