// SPDX-License-Identifier: GPL-3.0-or-later
// The peak level of a buffer of 8- or 16-bit PCM samples.
#include <algorithm>
#include <bit>
#include <cstring>

#include "wave/WaveUtils.h"

// The scans are plain loops that the compiler turns into vector instructions (see
// wave/CMakeLists.txt): one linear pass, integer arithmetic, nothing allocated.
namespace {

uint8_t Peak8(const uint8_t* data, uint32_t length) {
  uint8_t peak = 0;
  for (uint32_t i = 0; i < length; ++i) peak = std::max(peak, data[i]);
  return peak;
}

// Samples are little-endian in the capture buffers and on disk, whatever the host's byte order.
int16_t Sample16(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t sample;
    std::memcpy(&sample, bytes, sizeof sample);
    return sample;
  } else {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
  }
}

int16_t Peak16(const uint8_t* data, uint32_t length) {
  const uint32_t samples = length / 2;  // a trailing odd byte is not a sample
  int16_t peak = 0;
  for (uint32_t i = 0; i < samples; ++i) peak = std::max(peak, Sample16(data + 2 * i));
  return peak;
}

}  // namespace

int32_t PeakLevel(const void* data, uint32_t length, uint16_t bitsPerSample) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bitsPerSample == 8) {
    const int32_t peak = length == 0 ? 0 : Peak8(bytes, length);
    return peak >= 128 ? (peak - 128) * 100 / 127 : 0;
  }
  if (bitsPerSample == 16) {
    const int32_t peak = length < 2 ? 0 : Peak16(bytes, length);
    return peak * 100 / 32767;
  }
  return -1;
}
