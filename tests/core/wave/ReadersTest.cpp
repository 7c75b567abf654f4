// SPDX-License-Identifier: GPL-3.0-or-later
// Independent WAV readers (SoX's soxi and Python's wave module) open images that the writer put
// into real files and report what was recorded.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "TempFolder.h"
#include "wave/WaveUtils.h"

namespace {

struct RecordedFile {
  std::string wav;
  std::string raw;  // the same sample bytes, alone
};

// Writes `frames` frames of a ramp in the given format through the writer, in appends of
// uneven sizes, and the same bytes into a raw file beside it.
RecordedFile Record(const TempFolder& dir, TPCMFormat value, uint32_t frames) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, value);
  std::vector<uint8_t> samples(size_t{frames} * format.nBlockAlign);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 13 + i / 256);

  const std::string name = "format" + std::to_string(int(value));
  RecordedFile file{dir.File(name + ".wav"), dir.File(name + ".raw")};
  TFileStream stream(file.wav, fmCreate);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  EXPECT_NE(handle, nullptr);
  size_t done = 0;
  for (size_t step = 1; done < samples.size(); step = step * 3 + 1) {
    const size_t count = std::min(step, samples.size() - done);
    EXPECT_EQ(mmioWrite(handle, samples.data() + done, int64_t(count)), int64_t(count));
    done += count;
  }
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));

  TFileStream raw(file.raw, fmCreate);
  EXPECT_EQ(raw.Write(samples.data(), int64_t(samples.size())), int64_t(samples.size()));
  return file;
}

struct ReaderRow {
  TPCMFormat format;
  uint32_t frames;
  const char* facts;  // rate, channels, bits, frames as the readers say them
};

void PrintTo(const ReaderRow& r, std::ostream* os) { *os << r.facts; }

class IndependentReaderTest : public testing::TestWithParam<ReaderRow> {
 protected:
  TempFolder dir;
};

TEST_P(IndependentReaderTest, SoxiReportsTheFormatAndLength) {
  const RecordedFile file = Record(dir, GetParam().format, GetParam().frames);
  std::string facts;
  for (const char* option : {"-r", "-c", "-b", "-s"}) {
    std::istringstream answer(ProgramOutput({TIRSOLET_SOXI, option, file.wav}));
    std::string word;
    answer >> word;
    facts += (facts.empty() ? "" : " ") + word;
  }
  EXPECT_EQ(facts, GetParam().facts);
}

TEST_P(IndependentReaderTest, PythonWaveReportsTheFormatAndReadsTheSamples) {
  const RecordedFile file = Record(dir, GetParam().format, GetParam().frames);
  const std::string script =
      "import sys, wave\n"
      "with wave.open(sys.argv[1], \"rb\") as w:\n"
      "    n = w.getnframes()\n"
      "    same = w.readframes(n) == open(sys.argv[2], \"rb\").read()\n"
      "    print(w.getframerate(), w.getnchannels(), 8 * w.getsampwidth(), n, same)\n";
  const std::string answer = ProgramOutput({TIRSOLET_PYTHON3, "-c", script, file.wav, file.raw});
  EXPECT_EQ(answer, std::string(GetParam().facts) + " True\n");
}

INSTANTIATE_TEST_SUITE_P(
    CatalogueFormats, IndependentReaderTest,
    testing::Values(ReaderRow{Mono8Bit8000Hz, 8001, "8000 1 8 8001"},  // odd: pad byte
                    ReaderRow{Stereo8bit11025Hz, 11025, "11025 2 8 11025"},
                    ReaderRow{Mono16bit8000Hz, 16000, "8000 1 16 16000"},
                    ReaderRow{Mono16bit22050Hz, 1, "22050 1 16 1"},
                    ReaderRow{Stereo16bit44100Hz, 44101, "44100 2 16 44101"},
                    ReaderRow{Stereo16bit48000Hz, 96000, "48000 2 16 96000"},
                    ReaderRow{Mono8bit48000Hz, 0, "48000 1 8 0"}),
    [](const auto& info) { return "Format" + std::to_string(int(info.param.format)); });

struct OpenImageRow {
  TPCMFormat format;
  std::vector<uint32_t> appendFrames;
};

void PrintTo(const OpenImageRow& r, std::ostream* os) { *os << int(r.format); }

class OpenImageTest : public testing::TestWithParam<OpenImageRow> {
 protected:
  TempFolder dir;
};

// A recording that is never finished (the program killed mid-way) must still be a WAV file of
// everything appended so far: Python's wave module reads the file, still open for writing, after
// every append, and finds exactly the frames appended.
TEST_P(OpenImageTest, PythonWaveReadsEveryAppendBeforeTheFinish) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, GetParam().format);
  const std::string wav = dir.File("open.wav"), raw = dir.File("open.raw");
  TFileStream stream(wav, fmCreate);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  ASSERT_NE(handle, nullptr);
  const std::string script =
      "import sys, wave\n"
      "with wave.open(sys.argv[1], \"rb\") as w:\n"
      "    n = w.getnframes()\n"
      "    same = w.readframes(n) == open(sys.argv[2], \"rb\").read()\n"
      "    print(n, same)\n";
  std::vector<uint8_t> samples;
  for (uint32_t frames : GetParam().appendFrames) {
    std::vector<uint8_t> part(size_t{frames} * format.nBlockAlign);
    for (size_t i = 0; i < part.size(); ++i) part[i] = uint8_t(samples.size() + i * 31);
    ASSERT_EQ(mmioWrite(handle, part.data(), int64_t(part.size())), int64_t(part.size()));
    samples.insert(samples.end(), part.begin(), part.end());
    TFileStream expected(raw, fmCreate);
    ASSERT_EQ(expected.Write(samples.data(), int64_t(samples.size())), int64_t(samples.size()));
    const std::string answer = ProgramOutput({TIRSOLET_PYTHON3, "-c", script, wav, raw});
    EXPECT_EQ(answer, std::to_string(samples.size() / format.nBlockAlign) + " True\n");
  }
  EXPECT_TRUE(FinishWaveFile(handle, riff, data));
}

INSTANTIATE_TEST_SUITE_P(
    Appends, OpenImageTest,
    testing::Values(
        // Odd totals after the first and third appends: the pad byte comes and goes.
        OpenImageRow{Mono8bit11025Hz, {11025, 1, 2000}},
        OpenImageRow{Stereo16bit48000Hz, {48000, 12000}}),
    [](const auto& info) { return "Format" + std::to_string(int(info.param.format)); });

}  // namespace
