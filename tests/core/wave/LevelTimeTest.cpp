// SPDX-License-Identifier: GPL-3.0-or-later
// Peak levels of PCM buffers, clock-style time texts and the regional separators they use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SeparatorGuard.h"
#include "wave/WaveUtils.h"

namespace {

// ---- PeakLevel ------------------------------------------------------------------------------

struct PeakRow {
  // The raw value stored in the last sample: unsigned around 128 for 8 bit, signed around 0 for 16
  // bit.
  int peak;
  // The expected percentage of positive full scale, rounded down.
  int level;
};

void PrintTo(const PeakRow& r, std::ostream* os) { *os << r.peak; }

// Buffer lengths around the scans' internal block boundaries; the peak sits in the last sample,
// and a full-scale value sits just past the end, where it must not be read.
const uint32_t kSampleCounts[] = {1, 31, 32, 33, 63, 64, 65, 1000};

// Fills with 128, the zero line of unsigned 8-bit PCM, and allocates one sample more than asked
// for. The count must be at least 1, or samples - 1 would wrap around.
std::vector<uint8_t> Silence8(uint32_t samples, int peak) {
  std::vector<uint8_t> data(samples + 1, 128);
  data[samples - 1] = static_cast<uint8_t>(peak);
  data[samples] = 255;  // beyond the given length
  return data;
}

// The 16-bit counterpart, with the size in bytes: two per sample plus two for the one past the
// end. Samples go in through memcpy because the storage is a byte vector. As above, the count must
// not be zero.
std::vector<uint8_t> Silence16(uint32_t samples, int peak) {
  std::vector<uint8_t> data(2 * samples + 2, 0);
  auto put = [&](uint32_t i, int16_t v) { std::memcpy(&data[2 * i], &v, 2); };
  put(samples - 1, static_cast<int16_t>(peak));
  put(samples, 32767);  // beyond the given length
  return data;
}

class Peak8Test : public testing::TestWithParam<PeakRow> {};

TEST_P(Peak8Test, PeakMapsToPercent) {
  for (uint32_t samples : kSampleCounts) {
    const auto data = Silence8(samples, GetParam().peak);
    EXPECT_EQ(PeakLevel(data.data(), samples, 8), GetParam().level) << samples << " samples";
  }
}

// The levels agree with (peak - 128) * 100 / 127 rounded down: 192 gives 6400 / 127 = 50, 130
// gives 200 / 127 = 1 and 129 gives 100 / 127 = 0. Values below 128 are the negative half and give
// 0.
INSTANTIATE_TEST_SUITE_P(Values, Peak8Test,
                         testing::Values(PeakRow{255, 100}, PeakRow{192, 50}, PeakRow{130, 1},
                                         PeakRow{129, 0}, PeakRow{128, 0}, PeakRow{127, 0},
                                         PeakRow{0, 0}));

class Peak16Test : public testing::TestWithParam<PeakRow> {};

TEST_P(Peak16Test, PeakMapsToPercent) {
  for (uint32_t samples : kSampleCounts) {
    const auto data = Silence16(samples, GetParam().peak);
    // The length argument counts bytes, not samples, hence the factor of two.
    EXPECT_EQ(PeakLevel(data.data(), 2 * samples, 16), GetParam().level) << samples << " samples";
  }
}

// The levels agree with peak * 100 / 32767 rounded down. 328 and 327 sit on the two sides of the
// first percent: 32800 / 32767 is 1, while 32700 / 32767 is 0.
INSTANTIATE_TEST_SUITE_P(Values, Peak16Test,
                         testing::Values(PeakRow{32767, 100}, PeakRow{16384, 50}, PeakRow{328, 1},
                                         PeakRow{327, 0}, PeakRow{0, 0}, PeakRow{-1, 0},
                                         PeakRow{-32768, 0}));

TEST(PeakLevelTest, EmptyBufferAndUnsupportedSizes) {
  EXPECT_EQ(PeakLevel(nullptr, 0, 8), 0);
  EXPECT_EQ(PeakLevel(nullptr, 0, 16), 0);
  // An unsupported sample size yields -1 even for an empty buffer, so callers can tell it from
  // silence, which is 0.
  EXPECT_EQ(PeakLevel(nullptr, 0, 24), -1);
  // Unsupported sizes read nothing, whatever the length says.
  for (uint16_t bits : {0, 4, 12, 24, 32}) EXPECT_EQ(PeakLevel(nullptr, 4096, bits), -1) << bits;
}

// -32768 has a larger magnitude than any positive sample, so a scan that took absolute values
// would report a loud level here.
TEST(PeakLevelTest, NegativeHalfNeverCounts) {
  const std::vector<int16_t> loudNegative(500, -32768);
  EXPECT_EQ(PeakLevel(loudNegative.data(), 1000, 16), 0);
  const std::vector<uint8_t> loudNegative8(500, 0);
  EXPECT_EQ(PeakLevel(loudNegative8.data(), 500, 8), 0);
}

// Samples are interleaved, left first: index 101 is the right sample of frame 50, and index 50 is
// the left sample of frame 25. A peak in either channel sets the one level returned.
TEST(PeakLevelTest, StereoChannelsCountAlike) {
  std::vector<int16_t> frames(200, 0);  // 100 stereo frames
  frames[101] = 32767;                  // right channel
  EXPECT_EQ(PeakLevel(frames.data(), 400, 16), 100);
  std::vector<uint8_t> frames8(200, 128);
  frames8[50] = 192;  // left channel
  EXPECT_EQ(PeakLevel(frames8.data(), 200, 8), 50);
}

TEST(PeakLevelTest, TrailingOddByteOf16BitDataIsNotASample) {
  // Exactly three bytes on the heap: a read past them would be caught by the sanitizer build.
  const std::vector<uint8_t> data{0x00, 0x40, 0x7F};
  // The first two bytes form 0x4000 = 16384 in little-endian order, which is 50 percent. The third
  // byte has no partner, and alone, as in the next check, it leaves no sample to measure.
  EXPECT_EQ(PeakLevel(data.data(), 3, 16), 50);
  EXPECT_EQ(PeakLevel(data.data() + 2, 1, 16), 0);
}

// ---- MillisecondsToText ---------------------------------------------------------------------

struct AutoRow {
  // One time with its expected text in both automatic layouts: with hundredths of a second, and
  // without them.
  uint32_t ms;
  const char* hundredths;
  const char* plain;
};

void PrintTo(const AutoRow& r, std::ostream* os) { *os << r.ms; }

class AutoLayoutTest : public testing::TestWithParam<AutoRow> {};

TEST_P(AutoLayoutTest, DropsLeadingUnitsThatAreZero) {
  EXPECT_EQ(MillisecondsToText(GetParam().ms, tfAutoHundredths), GetParam().hundredths);
  EXPECT_EQ(MillisecondsToText(GetParam().ms, tfAuto), GetParam().plain);
}

// Fractions are cut, never rounded: 999 ms reads 0.99, and 59999 ms does not become a minute. The
// largest input is 4294967 s and 295 ms; 1193 hours take 4294800 s, and the remaining 167 s are
// 2:47, followed by .29.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, AutoLayoutTest,
                         testing::Values(AutoRow{0, "0.00", "0"}, AutoRow{9, "0.00", "0"},
                                         AutoRow{999, "0.99", "0"}, AutoRow{1000, "1.00", "1"},
                                         AutoRow{59999, "59.99", "59"},
                                         AutoRow{60000, "1:00.00", "1:00"},
                                         AutoRow{61234, "1:01.23", "1:01"},
                                         AutoRow{3599999, "59:59.99", "59:59"},
                                         AutoRow{3600000, "1:00:00.00", "1:00:00"},
                                         AutoRow{3723456, "1:02:03.45", "1:02:03"},
                                         AutoRow{4294967295u, "1193:02:47.29", "1193:02:47"}));

struct FixedRow {
  uint32_t ms;
  TTimeTextFormat format;
  const char* text;
};

void PrintTo(const FixedRow& r, std::ostream* os) { *os << r.text; }

class FixedLayoutTest : public testing::TestWithParam<FixedRow> {};

// The leading field is shown even when it is zero, and it takes in the larger units that the
// layout lacks. 3723456 ms is 3723 s, so a layout starting at minutes shows 62:03 and one starting
// at seconds shows 3723.
TEST_P(FixedLayoutTest, KeepsItsLeadingField) {
  EXPECT_EQ(MillisecondsToText(GetParam().ms, GetParam().format), GetParam().text);
}

// The last two rows cast numbers that are no layout, and expect the milliseconds back as a plain
// number.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FixedLayoutTest,
    testing::Values(FixedRow{3723456, tfHourMinSecHundredths, "1:02:03.45"},
                    FixedRow{3723456, tfHourMinSec, "1:02:03"},
                    FixedRow{3723456, tfMinSecHundredths, "62:03.45"},
                    FixedRow{3723456, tfMinSec, "62:03"},
                    FixedRow{3723456, tfSecHundredths, "3723.45"}, FixedRow{3723456, tfSec, "3723"},
                    FixedRow{61234, tfHourMinSecHundredths, "0:01:01.23"},
                    FixedRow{0, tfHourMinSec, "0:00:00"},
                    FixedRow{4294967295u, tfSecHundredths, "4294967.29"},
                    FixedRow{61234, static_cast<TTimeTextFormat>(8), "61234"},
                    FixedRow{4294967295u, static_cast<TTimeTextFormat>(255), "4294967295"}));

TEST(RegionalSeparatorsTest, TextsUseTheCurrentSeparators) {
  {
    SeparatorGuard comma(",", ":");
    EXPECT_EQ(MillisecondsToText(61234, tfAutoHundredths), "1:01,23");
    EXPECT_EQ(MillisecondsToText(4294967295u, tfAutoHundredths), "1193:02:47,29");
    // Changes the pair again while the guard is alive; the guard must still bring back the
    // separators from before the block.
    SetRegionalSeparators(",", ".");
    EXPECT_EQ(MillisecondsToText(3723456, tfHourMinSecHundredths), "1.02.03,45");
  }
  // Runs after the guard's scope has closed, so it checks that the earlier separators are in force
  // again.
  EXPECT_EQ(MillisecondsToText(61234, tfAutoHundredths), "1:01.23");
}

// Each empty separator is replaced on its own terms: the decimal one by a dot, the time one by a
// colon.
TEST(RegionalSeparatorsTest, EmptySeparatorsFallBackToTheDefaults) {
  SeparatorGuard none("", "");
  EXPECT_EQ(DecimalSeparator(), ".");
  EXPECT_EQ(TimeSeparator(), ":");
  EXPECT_EQ(MillisecondsToText(61234, tfAutoHundredths), "1:01.23");
}

// The writer switches between two pairs that differ in both members. A reader that mixed them
// would produce 1:01,23 or 1h01.23, and any text other than the two whole ones counts as torn.
TEST(RegionalSeparatorsTest, ReadersOnOtherThreadsSeeOneWholePair) {
  SeparatorGuard restore(".", ":");
  std::atomic<bool> stop{false};
  // Atomic because both readers may increment it at the same time.
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::string text = MillisecondsToText(61234, tfAutoHundredths);
        if (text != "1:01.23" && text != "1h01,23") ++torn;
      }
    });
  }
  // Even rounds set the comma pair and odd rounds the default one, so the last round, 19999,
  // leaves the defaults in place.
  for (int i = 0; i < 20000; ++i) {
    if (i % 2) {
      SetRegionalSeparators(".", ":");
    } else {
      SetRegionalSeparators(",", "h");
    }
  }
  // Has to come before the joins, as the readers loop until they see it. The joins in turn must
  // finish before torn is checked and before the locals that the readers hold by reference go
  // away.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
