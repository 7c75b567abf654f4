// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the PulseAudio backend's module (DriverModule.h).
#include "capture/driver/DriverModule.h"
#include "capture/driver/PulseDriver.h"

extern "C" __attribute__((visibility("default"))) TWaveInDriver* tirsolet_create_wave_in_driver() {
  try {
    return new TPulseWaveInDriver();
  } catch (...) {
    return nullptr;
  }
}
