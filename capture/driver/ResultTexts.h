// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the wave-in result codes, one table for every backend. A backend gives a text of
// its own only where a code means something more precise on it (for PulseAudio, "no driver" is
// "no audio server").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/driver/WaveInDriver.h"

// The generic text of a result code; nullptr for a code that is not a wave-in result.
const char* GenericResultText(MMRESULT code);

// What waveInGetErrorText answers: `specific` when given, else the generic text, copied into
// text[size] and cut short to fit (never inside a UTF-8 character). A code without a text gives
// "" and MMSYSERR_INVALPARAM, as does a missing or empty field.
MMRESULT CopyResultText(MMRESULT code, const char* specific, char* text, uint32_t size);

// Copies text into a zero-terminated field of `size` bytes (a device's name, a result's text), cut
// short to fit at a character boundary of the UTF-8 text, so that a cut never leaves half a
// character. Nothing is written into a field of no bytes.
void CopyCutToFit(const std::string& text, char* field, size_t size);
