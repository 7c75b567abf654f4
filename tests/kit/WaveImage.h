// SPDX-License-Identifier: GPL-3.0-or-later
// A reader of WAV images for tests, written apart from the program's own readers: it walks the
// chunks of a RIFF WAVE image and checks that the sizes agree with the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/WaveUtils.h"

struct WaveImage {
  bool Valid = false;
  std::string Problem;  // why it is not valid
  uint32_t RiffSize = 0;
  uint32_t FmtSize = 0;
  WAVEFORMATEX Format{};
  std::vector<uint8_t> Data;
};

// Valid when the image is RIFF WAVE, its RIFF size is its length less 8, a fmt chunk comes before
// the data chunk and the data chunk (with its pad byte) ends the image.
WaveImage ReadWaveImage(const std::vector<uint8_t>& bytes);
WaveImage ReadWaveFile(const std::string& path);

// The image an interrupted recording leaves: a 46-byte header whose sizes were never written
// (Mono16bit8000Hz, 16000 bytes a second), then `samples` bytes of 0x11.
std::string InterruptedRecording(size_t samples);

// The format record of plain PCM, its block and byte rates worked out.
WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
