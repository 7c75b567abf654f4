// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of every wave-in backend (DriverContract.h), on the deterministic simulated driver.
#include "DriverContract.h"
#include "capture/driver/SimulatedDriver.h"

namespace {

struct TSimulatedBackend {
  std::shared_ptr<TWaveInDriver> Make() {
    Driver = std::make_shared<TSimulatedWaveInDriver>();
    return Driver;
  }
  void Capture(TWaveInDriver&, uint64_t bytes) { Driver->Produce(bytes); }
  // What it produces while halted goes nowhere.
  bool Idle() {
    Driver->Produce(4000);
    return true;
  }
  bool Drop(TWaveInDriver&) {
    Driver->DropAudio(1234);
    return true;
  }
  void EndCapture(TWaveInDriver&) { Driver->EndCapture(WAVERR_DEVICELOST); }
  void Recover() {}

  std::shared_ptr<TSimulatedWaveInDriver> Driver;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, DriverContract, TSimulatedBackend);
