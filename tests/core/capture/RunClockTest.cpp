// SPDX-License-Identifier: GPL-3.0-or-later
// The run clock that finds audio a system dropped without saying so, and the cut of a stop.
#include <gtest/gtest.h>

#include <chrono>

#include "WaveImage.h"
#include "capture/driver/RunClock.h"

namespace {

using namespace std::chrono_literals;
using TClock = TRunClock::TClock;

// 8 kHz mono 16-bit: 16000 bytes a second, blocks of 2; chunks of 100 ms (1600 bytes). The margin
// is then two chunks (3200) + a quarter of a second (4000) + 0.05 % of the run.
const WAVEFORMATEX kFormat = PcmFormat(1, 8000, 16);
constexpr uint32_t kChunk = 1600;
const TClock::time_point kT0 = TClock::time_point{} + 1h;

TEST(RunClock, NothingIsMissingBeforeTheRunsFirstAudio) {
  TRunClock clock(kFormat, kChunk);
  EXPECT_FALSE(clock.Running());
  EXPECT_EQ(clock.Shortfall(0, kT0 + 10s), 0u);
  clock.Arrived(0, kT0);  // no audio: the clock still waits
  EXPECT_FALSE(clock.Running());
  clock.Arrived(kChunk, kT0 + 10s);
  EXPECT_TRUE(clock.Running());
  EXPECT_EQ(clock.Since(), kT0 + 10s);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 10s), 0u) << "the wait for the first audio is no loss";
}

// After a first chunk at kT0, `arrived` bytes more; what is missing at kT0 + elapsed.
TEST(RunClock, TellsWhatIsMissingBeyondTheMarginWholeAndInBlocks) {
  struct TCase {
    const char* What;
    std::chrono::milliseconds Elapsed;
    uint64_t Arrived;
    uint64_t Pending;
    uint64_t Missing;
  };
  const TCase cases[] = {
      {"all there", 2000ms, 32000, 0, 0},
      // The first chunk was captured before the clock started: it does not count.
      {"the first chunk is not counted", 2000ms, 32000 - 7200, 0, 0},
      {"just within the margin", 2000ms, 32000 - 7216, 0, 0},
      {"just beyond it: the whole gap", 2000ms, 32000 - 7218, 0, 7218},
      {"on its way is not missing", 2000ms, 16000, 16000, 0},
      {"what is on its way is left out", 2000ms, 16000, 4000, 12000},
      {"whole blocks", 2000ms, 16000 - 7, 0, 16006},
      // A sound card 0.04 % slow over an hour is within the margin; 0.1 % is not.
      {"a slow card", 3600000ms, 57600000 - 23040, 0, 0},
      {"a card too slow", 3600000ms, 57600000 - 57600, 0, 57600},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRunClock clock(kFormat, kChunk);
    clock.Arrived(kChunk, kT0);
    clock.Arrived(c.Arrived, kT0 + c.Elapsed);
    EXPECT_EQ(clock.Shortfall(c.Pending, kT0 + c.Elapsed), c.Missing);
  }
}

TEST(RunClock, AGapToldAsLostIsToldOnceAndTheChunkWidensTheMargin) {
  TRunClock clock(kFormat, kChunk);
  clock.Arrived(kChunk, kT0);
  clock.Arrived(8000, kT0 + 1s);
  const uint64_t missing = clock.Shortfall(0, kT0 + 2s);
  ASSERT_EQ(missing, 24000u);
  clock.Lost(missing);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 2s), 0u);
  clock.Arrived(16000, kT0 + 3s);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 3s), 0u);
  // Chunks of a second: two of them may be on their way.
  clock.SetChunkBytes(16000);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 5s), 0u);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 5250ms), 0u);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 5500ms), 40000u);
}

TEST(RunClock, ARestartWaitsForTheNextRunsFirstAudio) {
  TRunClock clock(kFormat, kChunk);
  clock.Arrived(kChunk, kT0);
  clock.Restart();
  EXPECT_FALSE(clock.Running());
  EXPECT_EQ(clock.Shortfall(0, kT0 + 60s), 0u) << "the time halted is not counted";
  clock.Arrived(kChunk, kT0 + 60s);
  clock.Arrived(16000, kT0 + 61s);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 61s), 0u);
  EXPECT_EQ(clock.Shortfall(0, kT0 + 62s), 16000u);
}

TEST(StopCut, LetsThroughWhatComesBeforeItsEnd) {
  TStopCut cut;
  EXPECT_FALSE(cut.Active());
  EXPECT_EQ(cut.Keep(5000, 300), 300u) << "no cut: all of it";
  EXPECT_FALSE(cut.Reached(UINT64_MAX));
  cut.Set(1000);
  EXPECT_TRUE(cut.Active());
  const struct {
    uint64_t Offset, Length, Kept;
  } cases[] = {{0, 400, 400}, {800, 400, 200}, {1000, 400, 0}, {1200, 400, 0}, {600, 400, 400}};
  for (const auto& c : cases) {
    EXPECT_EQ(cut.Keep(c.Offset, c.Length), c.Kept) << c.Offset << " + " << c.Length;
  }
  EXPECT_FALSE(cut.Reached(999));
  EXPECT_TRUE(cut.Reached(1000));
  cut.Clear();
  EXPECT_EQ(cut.Keep(1200, 400), 400u);
}

// The sound clock: unknown until set; from the byte it was set to, it runs at the format's rate,
// in whole blocks, and never before the first byte.
TEST(SoundClock, RunsOnFromWhereTheSystemSaidAtTheFormatsRate) {
  TSoundClock clock(kFormat);
  EXPECT_FALSE(clock.Known());
  clock.Set(32000, kT0);
  EXPECT_TRUE(clock.Known());
  EXPECT_EQ(clock.SetAt(), kT0);
  EXPECT_EQ(clock.At(kT0), 32000u);
  EXPECT_EQ(clock.At(kT0 + 250ms), 36000u);
  EXPECT_EQ(clock.At(kT0 + 1ms + 31us), 32016u) << "whole blocks";
  EXPECT_EQ(clock.At(kT0 - 1s), 16000u) << "a moment before it was set";
  clock.Set(-8000, kT0);  // a monitor's output holds more than has been taken
  EXPECT_EQ(clock.At(kT0), 0u);
  EXPECT_EQ(clock.At(kT0 + 1s), 8000u);
  clock.Clear();
  EXPECT_FALSE(clock.Known());
}

}  // namespace
