// SPDX-License-Identifier: GPL-3.0-or-later
// The PCM format catalogue and the description of wave format records.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "SeparatorGuard.h"
#include "wave/WaveUtils.h"

namespace {

// One expected catalogue entry, where value is the number cast to TPCMFormat and the rest is what
// the fill must produce. The derived columns follow from the others: blockAlign is channels * bits
// / 8, and bytesPerSec is rate * blockAlign. Row 16 gives 2 * 16 / 8 = 4 and 44100 * 4 = 176400.
struct CatalogueRow {
  int value;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  uint16_t blockAlign;
  uint32_t bytesPerSec;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing row is printed as raw bytes.
void PrintTo(const CatalogueRow& r, std::ostream* os) { *os << r.text; }

// Worked out by hand from the catalogue's definition.
const CatalogueRow kCatalogueRows[] = {
    {1, 1, 8000, 8, 1, 8000, "PCM 8.000 kHz, 8 Bit, Mono"},
    {2, 2, 8000, 8, 2, 16000, "PCM 8.000 kHz, 8 Bit, Stereo"},
    {3, 1, 8000, 16, 2, 16000, "PCM 8.000 kHz, 16 Bit, Mono"},
    {4, 2, 8000, 16, 4, 32000, "PCM 8.000 kHz, 16 Bit, Stereo"},
    {5, 1, 11025, 8, 1, 11025, "PCM 11.025 kHz, 8 Bit, Mono"},
    {6, 2, 11025, 8, 2, 22050, "PCM 11.025 kHz, 8 Bit, Stereo"},
    {7, 1, 11025, 16, 2, 22050, "PCM 11.025 kHz, 16 Bit, Mono"},
    {8, 2, 11025, 16, 4, 44100, "PCM 11.025 kHz, 16 Bit, Stereo"},
    {9, 1, 22050, 8, 1, 22050, "PCM 22.050 kHz, 8 Bit, Mono"},
    {10, 2, 22050, 8, 2, 44100, "PCM 22.050 kHz, 8 Bit, Stereo"},
    {11, 1, 22050, 16, 2, 44100, "PCM 22.050 kHz, 16 Bit, Mono"},
    {12, 2, 22050, 16, 4, 88200, "PCM 22.050 kHz, 16 Bit, Stereo"},
    {13, 1, 44100, 8, 1, 44100, "PCM 44.100 kHz, 8 Bit, Mono"},
    {14, 2, 44100, 8, 2, 88200, "PCM 44.100 kHz, 8 Bit, Stereo"},
    {15, 1, 44100, 16, 2, 88200, "PCM 44.100 kHz, 16 Bit, Mono"},
    {16, 2, 44100, 16, 4, 176400, "PCM 44.100 kHz, 16 Bit, Stereo"},
    {17, 1, 48000, 8, 1, 48000, "PCM 48.000 kHz, 8 Bit, Mono"},
    {18, 2, 48000, 8, 2, 96000, "PCM 48.000 kHz, 8 Bit, Stereo"},
    {19, 1, 48000, 16, 2, 96000, "PCM 48.000 kHz, 16 Bit, Mono"},
    {20, 2, 48000, 16, 4, 192000, "PCM 48.000 kHz, 16 Bit, Stereo"},
};

// Presets all bytes to 0xA5, so that a field the code under test forgets to write stands out: an
// untouched nChannels reads 0xA5A5, not a plausible zero.
WAVEFORMATEX Garbage() {
  WAVEFORMATEX format;
  std::memset(&format, 0xA5, sizeof format);
  return format;
}

class CatalogueTest : public testing::TestWithParam<CatalogueRow> {};

TEST_P(CatalogueTest, FillsEveryFieldOverGarbageAndDescribesIt) {
  const CatalogueRow& row = GetParam();
  WAVEFORMATEX format = Garbage();
  FillPCMFormat(format, static_cast<TPCMFormat>(row.value));

  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, row.channels);
  EXPECT_EQ(format.nSamplesPerSec, row.rate);
  EXPECT_EQ(format.wBitsPerSample, row.bits);
  EXPECT_EQ(format.nBlockAlign, row.blockAlign);
  EXPECT_EQ(format.nAvgBytesPerSec, row.bytesPerSec);
  EXPECT_EQ(format.cbSize, 0);
  EXPECT_EQ(DescribeWaveFormat(format), row.text);

  // The builder, driven by the ordering rule of the catalogue, gives the same record.
  const int k = row.value - 1;
  // Starts from the same garbage as the first record, so bytes that neither call writes still
  // compare equal below.
  WAVEFORMATEX built = Garbage();
  // The channel mode changes fastest, then the sample size, then the rate. Value 7 gives k = 6:
  // mode 6 % 2 = 0 (mono), rate 6 / 4 = 1 (11025 Hz), size 6 / 2 % 2 = 1 (16 bit), which is row 7.
  BuildPCMFormat(built, static_cast<TChannelMode>(k % 2), static_cast<TSampleRate>(k / 4),
                 static_cast<TSampleSize>(k / 2 % 2));
  EXPECT_EQ(std::memcmp(&built, &format, sizeof format), 0);
}

TEST_P(CatalogueTest, DescriptionUsesTheRegionalDecimalSeparator) {
  const CatalogueRow& row = GetParam();
  // Must be in place before the description is made, and it stays in force until the test ends.
  SeparatorGuard comma(",", ":");
  WAVEFORMATEX format{};
  FillPCMFormat(format, static_cast<TPCMFormat>(row.value));
  std::string expected = row.text;
  // Replaces the first dot, which is the decimal one. Each row's text needs a dot, since otherwise
  // find returns npos and the index is out of range.
  expected[expected.find('.')] = ',';
  EXPECT_EQ(DescribeWaveFormat(format), expected);
}

INSTANTIATE_TEST_SUITE_P(AllTwenty, CatalogueTest, testing::ValuesIn(kCatalogueRows),
                         [](const auto& info) {
                           // Test names must be unique and made of letters and digits; the
                           // catalogue text has spaces and dots, so the distinct value is used.
                           return "Value" + std::to_string(info.param.value);
                         });

class OutsideCatalogueTest : public testing::TestWithParam<int> {};

TEST_P(OutsideCatalogueTest, LeavesTheRecordUntouched) {
  const WAVEFORMATEX before = Garbage();
  WAVEFORMATEX format = before;
  FillPCMFormat(format, static_cast<TPCMFormat>(GetParam()));
  EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0);
}

// The catalogue runs from 1 to 20, so 0 and 21 are its nearest neighbours on either side.
INSTANTIATE_TEST_SUITE_P(NoneAndOutOfRange, OutsideCatalogueTest, testing::Values(0, 21, 100, 255));

// Each call has just one selector out of range, the first number past its enumeration, while the
// other two are valid. One comparison at the end covers all three calls, because a write by any of
// them would persist.
TEST(BuildPCMFormatTest, SelectorOutsideItsEnumerationLeavesTheRecordUntouched) {
  const WAVEFORMATEX before = Garbage();
  WAVEFORMATEX format = before;
  BuildPCMFormat(format, static_cast<TChannelMode>(2), sr8000Hz, sz8Bit);
  BuildPCMFormat(format, cmMono, static_cast<TSampleRate>(5), sz8Bit);
  BuildPCMFormat(format, cmMono, sr8000Hz, static_cast<TSampleSize>(2));
  EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0);
}

struct DescribeRow {
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  const char* text;
};

void PrintTo(const DescribeRow& r, std::ostream* os) { *os << r.text; }

class DescribeTest : public testing::TestWithParam<DescribeRow> {};

TEST_P(DescribeTest, AnyRecord) {
  const DescribeRow& row = GetParam();
  // Block align, byte rate and cbSize stay zero here, so the text has to come from the four fields
  // set below.
  WAVEFORMATEX format{};
  format.wFormatTag = row.tag;
  format.nChannels = row.channels;
  format.nSamplesPerSec = row.rate;
  format.wBitsPerSample = row.bits;
  EXPECT_EQ(DescribeWaveFormat(format), row.text);
}

// Tag 1 alone brings the "PCM " prefix; one and two channels have names, and other counts, zero
// included, are written as a number with "Ch". The rate is split at the thousands with three
// decimals kept: 1 Hz reads 0.001 and 4294967295 Hz reads 4294967.295.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeTest,
    testing::Values(DescribeRow{1, 6, 48000, 24, "PCM 48.000 kHz, 24 Bit, 6 Ch"},
                    DescribeRow{3, 6, 48000, 24, "48.000 kHz, 24 Bit, 6 Ch"},
                    DescribeRow{1, 0, 8000, 16, "PCM 8.000 kHz, 16 Bit, 0 Ch"},
                    DescribeRow{1, 2, 96000, 16, "PCM 96.000 kHz, 16 Bit, Stereo"},
                    DescribeRow{1, 1, 1234567, 8, "PCM 1234.567 kHz, 8 Bit, Mono"},
                    DescribeRow{0xFFFE, 1, 1, 0, "0.001 kHz, 0 Bit, Mono"},
                    DescribeRow{1, 65535, 4294967295u, 65535,
                                "PCM 4294967.295 kHz, 65535 Bit, 65535 Ch"}));

}  // namespace
