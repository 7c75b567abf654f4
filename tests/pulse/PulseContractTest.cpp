// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of every wave-in backend (DriverContract.h), on the PulseAudio backend against the
// rig's server: the server produces the audio in real time, and capture ends when the rig kills
// the server.
#include "capture/DriverContract.h"
#include "capture/driver/PulseDriver.h"
#include "tests/pulse/PulseTestSupport.h"

namespace {

struct TPulseBackend {
  std::shared_ptr<TWaveInDriver> Make() { return std::make_shared<TPulseWaveInDriver>(); }
  // The server sends audio by itself; the test waits for it to arrive.
  void Capture(TWaveInDriver&, uint64_t) {}
  // A stretch of the server's time, in which nothing may arrive.
  bool Idle() {
    WaitUntil([] { return false; }, std::chrono::milliseconds(400));
    return true;
  }
  // PulseAudio hands a stalled client's audio over in shared memory and may keep all of it: a
  // drop cannot be made to happen here (PulseDriverTest finds the drops where they happen).
  bool Drop(TWaveInDriver&) { return false; }
  void EndCapture(TWaveInDriver&) { Killed = pulsetest::Rig("kill"); }
  void Recover() {
    if (Killed) {
      EXPECT_TRUE(pulsetest::Rig("start"));
    }
    Killed = false;
  }

  bool Killed = false;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Pulse, DriverContract, TPulseBackend);
