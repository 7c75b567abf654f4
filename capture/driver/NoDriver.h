// SPDX-License-Identifier: GPL-3.0-or-later
// The driver of a device that has none: every call answers MMSYSERR_NODRIVER and the device count
// is 0. It stands in when no backend was chosen, when the chosen one is unknown or could not be
// loaded; its text for MMSYSERR_NODRIVER says which, the other codes have their generic texts.
#pragma once

#include <memory>
#include <string>

#include "capture/driver/WaveInDriver.h"

// `reason`: the text of MMSYSERR_NODRIVER; empty for the generic one.
std::shared_ptr<TWaveInDriver> CreateNoWaveInDriver(std::string reason = {});
