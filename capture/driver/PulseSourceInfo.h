// SPDX-License-Identifier: GPL-3.0-or-later
// What the server tells about its default source, asked over a short-lived connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "capture/driver/WaveInDriver.h"

struct TPulseSourceInfo {
  std::string Description;     // the default source's description (its name when it has none)
  uint32_t ServerVersion = 0;  // major << 8 | minor
};

// MMSYSERR_NODRIVER when no server answers within the timeout.
MMRESULT QueryDefaultSource(std::chrono::milliseconds timeout, TPulseSourceInfo& info);
