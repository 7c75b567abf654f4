// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend of the wave-in driver: each open handle opens the system's sound mapper
// with winmm (WinmmCalls.h) and keeps a ring of buffers of its own queued there. A thread of the
// stream waits for winmm to signal a buffer back, copies what it holds into the handle's header
// queue (HeaderQueue.h) and gives the buffer back to winmm at once, so the device's headers never
// have to be handed to winmm and the rules of the queue are the shared ones.
//
// Stops are exact to the byte winmm has: a stop stops winmm, which gives back its partly filled
// buffer, then resets it, which gives back the rest, and all of it goes into the queue before the
// queue gives back the device's partly filled header.
//
// winmm says nothing when it drops audio. The buffers are short (BufferMs) and there are enough
// of them to cover a thread that is late for a while; when every one of them is back before the
// thread could give one back, winmm had nowhere to put audio and may have dropped some. The
// audio that arrived in the run is then compared with the time the run has lasted, once the
// buffers flow again (what winmm kept meanwhile has arrived by then), and a shortfall beyond a
// margin is posted as MM_WIM_DATALOST, placed before what arrived after the gap. (winmm's own
// position counts only what it put into buffers, so it cannot tell.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "capture/driver/QueuedDriver.h"

struct TWinmmOptions {
  uint32_t BufferMs = 50;     // the length of each buffer of ours queued with winmm
  uint32_t BufferCount = 10;  // how many of them: what a late thread may miss without loss
  // How much audio may wait for the device's headers when none is queued.
  uint32_t StoreMs = 5000;
  // While capture runs and no buffer comes back for this long, the device is taken as lost.
  uint32_t SilenceLimitMs = 3000;
  // Runs on the stream's thread, outside its lock, each time it wakes while capture runs, before
  // it takes buffers back: it may stall the thread (as a busy machine would); a result other than
  // 0 stands for winmm refusing the buffers given back (a failing device).
  std::function<uint32_t()> BeforeRequeue;
};

class TWinmmWaveInDriver : public TQueuedWaveInDriver {
 public:
  explicit TWinmmWaveInDriver(TWinmmOptions options = {});
  ~TWinmmWaveInDriver() override;

  // Formats we accept before winmm is asked: PCM, 8 or 16 bits, 1 or 2 channels, a rate, and
  // block and byte rates that agree with them.
  static bool WellFormed(const WAVEFORMATEX& format);

 protected:
  uint32_t CountDevices() override;
  MMRESULT DescribeDevice(WAVEINCAPS& caps) override;
  bool CanRecord(const WAVEFORMATEX& format) override;
  std::shared_ptr<TCaptureStream> OpenStream(HWAVEIN handle, const WAVEFORMATEX& format,
                                             TNotificationQueue* callback,
                                             MMRESULT& result) override;
  // The one asked for, when it is TIME_MS, TIME_SAMPLES or TIME_BYTES; else TIME_BYTES.
  uint32_t PositionType(uint32_t asked) override;

 private:
  const TWinmmOptions FOptions;
};

// The winmm backend, for the driver selection.
std::shared_ptr<TWaveInDriver> CreateWinmmWaveInDriver();
