// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/DriverSelection.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex gInstalledLock;
std::shared_ptr<TWaveInDriver> gInstalled;  // SetDefaultWaveInDriver's, before the environment's

}  // namespace

void SetDefaultWaveInDriver(std::shared_ptr<TWaveInDriver> Driver) {
  std::lock_guard<std::mutex> guard(gInstalledLock);
  gInstalled = std::move(Driver);
}

std::shared_ptr<TWaveInDriver> DefaultWaveInDriver() {
  {
    std::lock_guard<std::mutex> guard(gInstalledLock);
    if (gInstalled) return gInstalled;
  }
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
