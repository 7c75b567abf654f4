// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated driver keeps the semantics every backend keeps; its fast and paced modes produce
// by themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "CaptureTestKit.h"
#include "WaitUntil.h"

namespace {

// Opens a simulated capture device on a notification queue and lends it malloc'ed buffers, so that
// the tests below can check what comes back, in which order and how full. A test adds buffers,
// starts the device, lets it produce (by Produce, or by itself in the fast and paced modes), then
// reads the queue through TakeData or directly. The driver writes into the same headers that the
// fixture holds, so a test compares a notification with its buffer by the header's address.
struct TOpenDriver {
  explicit TOpenDriver(TSimulatedWaveInDriver::TMode mode, TPCMFormat pcm = Mono16bit8000Hz)
      : Driver(mode) {
    FillPCMFormat(Format, pcm);
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and so cannot
    // stand in a constructor.
    EXPECT_EQ(Driver.waveInOpen(&Handle, WAVE_MAPPER, &Format, &Queue, 0, CALLBACK_WINDOW), 0u);
  }
  ~TOpenDriver() {
    for (auto& h : Headers) std::free(h.lpData);
  }
  WAVEHDR& Add(uint32_t size) {
    WAVEHDR& h = Headers.emplace_back();
    h.lpData = static_cast<char*>(std::malloc(size));
    h.dwBufferLength = size;
    EXPECT_EQ(Driver.waveInPrepareHeader(Handle, &h, sizeof h), 0u);
    EXPECT_EQ(Driver.waveInAddBuffer(Handle, &h, sizeof h), 0u);
    return h;
  }
  // The data notifications taken so far, as (header, bytes).
  std::vector<std::pair<WAVEHDR*, uint32_t>> TakeData(std::chrono::milliseconds wait) {
    std::vector<std::pair<WAVEHDR*, uint32_t>> data;
    TWaveNotification n{};
    // The wait starts anew for each notification, so the loop ends at the first gap of that
    // length. Other messages, such as the one for the open, are taken and discarded.
    while (Queue.WaitTake(n, wait)) {
      if (n.Msg == MM_WIM_DATA) {
        auto* h = reinterpret_cast<WAVEHDR*>(n.LParam);
        data.emplace_back(h, h->dwBytesRecorded);
      }
    }
    return data;
  }
  TSimulatedWaveInDriver Driver;
  WAVEFORMATEX Format{};
  TNotificationQueue Queue;
  HWAVEIN Handle = 0;
  // A deque, because emplace_back leaves earlier elements where they are: the driver and the tests
  // hold pointers to these headers while more are added.
  std::deque<WAVEHDR> Headers;
};

// The queue's rules are the contract's (DriverContractTest.cpp); here what the simulated driver
// adds: it produces only while started, and byte k of a handle's production is the pattern's.
TEST(SimulatedDriver, ProducesThePatternOnlyWhileStarted) {
  TOpenDriver d(TSimulatedWaveInDriver::TMode::Deterministic);
  WAVEHDR& a = d.Add(100);
  WAVEHDR& b = d.Add(100);
  EXPECT_EQ(d.Driver.Produce(50).Captured, 0u);  // not started
  EXPECT_EQ(d.Driver.waveInStart(d.Handle), 0u);
  // 130 bytes fill the first buffer and put 30 in the second, which the stop below hands back
  // partly filled.
  EXPECT_EQ(d.Driver.Produce(130).Captured, 130u);
  EXPECT_EQ(d.Driver.waveInStop(d.Handle), 0u);
  EXPECT_EQ(d.Driver.Produce(50).Captured, 0u);  // stopped
  auto data = d.TakeData(std::chrono::milliseconds(0));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0], std::make_pair(&a, 100u));
  EXPECT_EQ(data[1], std::make_pair(&b, 30u));
  EXPECT_EQ(std::vector<uint8_t>(a.lpData, a.lpData + 100), PatternBytes(0, 100));
  // The pattern runs on across buffers, and the 50 bytes asked for before the start did not
  // advance it.
  EXPECT_EQ(std::vector<uint8_t>(b.lpData, b.lpData + 30), PatternBytes(100, 30));
  EXPECT_EQ(d.Driver.CapturedBytes(), 130u);
  EXPECT_EQ(d.Driver.waveInClose(d.Handle), 0u);
}

TEST(SimulatedDriver, FailuresOnceOrFromAPointOn) {
  TSimulatedWaveInDriver driver;
  WAVEINCAPS caps{};
  // The last argument is how many calls pass first: 1 makes the second call fail, and 2 below
  // makes the third and later ones fail.
  driver.FailOnce(TCall::GetDevCaps, MMSYSERR_NOMEM, 1);
  driver.FailFrom(TCall::GetErrorText, MMSYSERR_ERROR, 2);
  std::vector<MMRESULT> caps4, texts4;
  char text[64];
  for (int i = 0; i < 4; ++i) {
    caps4.push_back(driver.waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps));
    texts4.push_back(driver.waveInGetErrorText(MMSYSERR_ERROR, text, sizeof text));
  }
  EXPECT_EQ(caps4, (std::vector<MMRESULT>{0, MMSYSERR_NOMEM, 0, 0}));
  EXPECT_EQ(texts4, (std::vector<MMRESULT>{0, 0, MMSYSERR_ERROR, MMSYSERR_ERROR}));
}

TEST(SimulatedDriver, FastModeFillsWholeBuffersUpToItsLimit) {
  TOpenDriver d(TSimulatedWaveInDriver::TMode::Fast);
  d.Driver.SetFastLimit(250);
  d.Add(100);
  d.Add(100);
  d.Add(100);
  ASSERT_EQ(d.Driver.waveInStart(d.Handle), 0u);
  // The limit of 250 fills two buffers and half the third, which stays queued until the reset.
  auto data = d.TakeData(std::chrono::milliseconds(500));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].second, 100u);
  EXPECT_EQ(data[1].second, 100u);
  EXPECT_EQ(d.Driver.waveInReset(d.Handle), 0u);  // the partly filled third comes back
  data = d.TakeData(std::chrono::milliseconds(0));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].second, 50u);
  EXPECT_EQ(d.Driver.DroppedBytes(), 0u);
}

TEST(SimulatedDriver, PacedModeCapturesASineAndCountsWhatItDrops) {
  TOpenDriver d(TSimulatedWaveInDriver::TMode::Paced, Mono16bit8000Hz);
  WAVEHDR& h = d.Add(1600);  // 100 ms
  ASSERT_EQ(d.Driver.waveInStart(d.Handle), 0u);
  TWaveNotification n{};
  ASSERT_TRUE(d.Queue.WaitTake(n, std::chrono::seconds(5)));
  EXPECT_EQ(n.Msg, MM_WIM_OPEN);
  ASSERT_TRUE(d.Queue.WaitTake(n, std::chrono::seconds(5)));
  ASSERT_EQ(n.Msg, MM_WIM_DATA);
  EXPECT_EQ(h.dwBytesRecorded, 1600u);
  int16_t peak = 0;
  for (uint32_t i = 0; i < 1600; i += 2) {
    // The low byte must be unsigned: sign-extended, a value from 0x80 up would overwrite the high
    // byte. Bytes FF 3F give 16383.
    peak =
        std::max<int16_t>(peak, static_cast<int16_t>(uint8_t(h.lpData[i]) | h.lpData[i + 1] << 8));
  }
  EXPECT_NEAR(peak, 16383, 400);
  // Nothing queued any more: what arrives now is dropped, and the stretch is told with its
  // length and place when capture halts.
  ASSERT_TRUE(WaitUntil([&] { return d.Driver.DroppedBytes() > 0; }));
  EXPECT_TRUE(d.Queue.Empty());
  EXPECT_EQ(d.Driver.waveInStop(d.Handle), 0u);
  ASSERT_TRUE(d.Queue.Take(n));
  EXPECT_EQ(n.Msg, MM_WIM_DATALOST);
  EXPECT_EQ(n.WParam, d.Driver.DroppedBytes());
  // The place is the count of bytes captured before the gap, here the one full buffer.
  EXPECT_EQ(n.LParam, 1600u);
  EXPECT_EQ(d.Driver.waveInClose(d.Handle), 0u);
}

}  // namespace
