// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/DriverSelection.h"

#include <cstdlib>
#include <mutex>

std::shared_ptr<TWaveInDriver> DefaultWaveInDriver() {
  static std::once_flag once;
  static std::shared_ptr<TWaveInDriver> driver;
  std::call_once(once, [] {
    const char* name = std::getenv("TIRSOLET_AUDIO_DRIVER");
    if (name != nullptr && std::string(name) == "simulated") {
      driver = CreateSimulatedWaveInDriver();
    } else {
      driver = CreatePulseWaveInDriver();
    }
  });
  return driver;
}
