// SPDX-License-Identifier: GPL-3.0-or-later
// What the winmm backend does beyond the shared rules, recording through the system's winmm from
// the private PulseAudio server: the device it describes, and the audio a late thread loses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "WaitUntil.h"
#include "WaveImage.h"
#include "capture/driver/WinmmDriver.h"

namespace {

TEST(WinmmDriver, DescribesTheServersSourceAsItsOneDevice) {
  TWinmmWaveInDriver driver;
  EXPECT_EQ(driver.waveInGetNumDevs(), 1u);
  WAVEINCAPS caps{};
  ASSERT_EQ(driver.waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps), 0u);
  EXPECT_NE(std::string(caps.szPname), "");
  EXPECT_NE(caps.dwFormats & WAVE_FORMAT_4S16, 0u);
  EXPECT_GE(caps.wChannels, 1u);
  EXPECT_EQ(driver.waveInGetDevCaps(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

// winmm drops audio without a word when every buffer of ours is back and the thread gives none
// back in time: the gap is found against the run's clock and posted once, with its length and
// its place. A thread on time posts nothing.
TEST(WinmmDriver, AThreadThatFallsBehindReportsTheAudioLost) {
  std::atomic<bool> stall{false};
  const auto stallMs = std::chrono::milliseconds(1200);
  TWinmmOptions options;  // a ring of 10 x 50 ms: a stall of 1.2 s outlasts it
  options.BeforeRequeue = [&] {
    if (stall.exchange(false)) WaitUntil([] { return false; }, stallMs);
    return MMRESULT{0};
  };
  TWinmmWaveInDriver driver(options);
  const WAVEFORMATEX format = PcmFormat(2, 48000, 16);
  TNotificationQueue queue;
  HWAVEIN handle = 0;
  ASSERT_EQ(driver.waveInOpen(&handle, WAVE_MAPPER, &format, &queue, 0, CALLBACK_WINDOW), 0u);
  std::deque<std::vector<char>> blocks;
  std::deque<WAVEHDR> headers;
  for (int i = 0; i < 8; ++i) {
    blocks.emplace_back(format.nAvgBytesPerSec / 4);
    WAVEHDR& h = headers.emplace_back();
    h.lpData = blocks.back().data();
    h.dwBufferLength = static_cast<uint32_t>(blocks.back().size());
    ASSERT_EQ(driver.waveInPrepareHeader(handle, &h, sizeof h), 0u);
    ASSERT_EQ(driver.waveInAddBuffer(handle, &h, sizeof h), 0u);
  }
  ASSERT_EQ(driver.waveInStart(handle), 0u);
  uint64_t recorded = 0;
  std::vector<TWaveNotification> lost;
  // Takes what was posted and gives every returned header back at once, as a device does.
  bool giveBack = true;
  const auto serve = [&] {
    TWaveNotification n{};
    while (queue.Take(n)) {
      if (n.Msg == MM_WIM_DATALOST) lost.push_back(n);
      if (n.Msg != MM_WIM_DATA) continue;
      auto* header = reinterpret_cast<WAVEHDR*>(n.LParam);
      recorded += header->dwBytesRecorded;
      if (giveBack) {
        EXPECT_EQ(driver.waveInAddBuffer(handle, header, sizeof(WAVEHDR)), 0u);
      }
    }
  };
  const uint64_t second = format.nAvgBytesPerSec;
  ASSERT_TRUE(WaitUntil([&] {
    serve();
    return recorded >= 2 * second;
  }));
  EXPECT_TRUE(lost.empty()) << lost.front().WParam << " bytes lost on time";
  const uint64_t before = recorded;
  stall = true;
  ASSERT_TRUE(WaitUntil([&] {
    serve();
    return !lost.empty() && recorded >= before + second;
  })) << recorded - before
      << " bytes after the stall, " << lost.size() << " gaps";
  giveBack = false;
  EXPECT_EQ(driver.waveInReset(handle), 0u);
  serve();
  ASSERT_EQ(lost.size(), 1u);
  const uint64_t bytes = lost[0].WParam, place = lost[0].LParam;
  // The stall, less the ring and what winmm keeps itself, less the margin of the clock.
  EXPECT_GE(bytes, second * 3 / 10) << bytes * 1000 / second << " ms";
  EXPECT_LE(bytes, second * 12 / 10) << bytes * 1000 / second << " ms";
  EXPECT_GE(place, before) << place * 1000 / second << " ms";
  EXPECT_LE(place, recorded);
  EXPECT_EQ(place % format.nBlockAlign, 0u);
  std::printf("stall of %lld ms: %llu ms lost after %llu ms\n",
              static_cast<long long>(stallMs.count()),
              static_cast<unsigned long long>(bytes * 1000 / second),
              static_cast<unsigned long long>(place * 1000 / second));
  for (WAVEHDR& h : headers) EXPECT_EQ(driver.waveInUnprepareHeader(handle, &h, sizeof h), 0u);
  EXPECT_EQ(driver.waveInClose(handle), 0u);
}

}  // namespace
