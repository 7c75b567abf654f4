// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of every wave-in backend (DriverContract.h), on the winmm backend recording through
// the system's winmm from the private PulseAudio server: the server produces the audio in real
// time; capture ends when winmm refuses the buffers the backend gives back.
#include <atomic>
#include <memory>

#include "capture/DriverContract.h"
#include "capture/driver/WinmmDriver.h"

namespace {

struct TWinmmBackend {
  std::shared_ptr<TWaveInDriver> Make() {
    TWinmmOptions options;
    options.BeforeRequeue = [refusal = Refusal, stall = Stall] {
      // A thread that falls behind for longer than the ring of buffers lasts (10 x 50 ms).
      if (stall->exchange(false)) WaitUntil([] { return false; }, std::chrono::milliseconds(1200));
      return refusal->load();
    };
    return std::make_shared<TWinmmWaveInDriver>(options);
  }
  // The server sends audio by itself; the test waits for it to arrive.
  void Capture(TWaveInDriver&, uint64_t) {}
  // A stretch of the server's time, in which nothing may arrive.
  bool Idle() {
    WaitUntil([] { return false; }, std::chrono::milliseconds(400));
    return true;
  }
  bool Drop(TWaveInDriver&) {
    *Stall = true;
    return true;
  }
  void EndCapture(TWaveInDriver&) { *Refusal = MMSYSERR_NODRIVER; }
  void Recover() { *Refusal = MMSYSERR_NOERROR; }

  std::shared_ptr<std::atomic<MMRESULT>> Refusal = std::make_shared<std::atomic<MMRESULT>>(0);
  std::shared_ptr<std::atomic<bool>> Stall = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Winmm, DriverContract, TWinmmBackend);
