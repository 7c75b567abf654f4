// The peak level of a buffer of 8- or 16-bit PCM samples.
#include <algorithm>
#include <cstring>

#include "wave/WaveUtils.h"

namespace {

// The scans run over blocks of a fixed length so that the compiler turns the inner loop into
// vector instructions even at -O2; the tail is scanned one sample at a time.
constexpr uint32_t kBlockBytes = 64;

uint8_t Peak8(const uint8_t* data, uint32_t length) {
  uint8_t peak = 0;
  uint32_t i = 0;
  for (; length - i >= kBlockBytes; i += kBlockBytes) {
    uint8_t blockPeak = 0;
    for (uint32_t j = 0; j < kBlockBytes; ++j) blockPeak = std::max(blockPeak, data[i + j]);
    peak = std::max(peak, blockPeak);
  }
  for (; i < length; ++i) peak = std::max(peak, data[i]);
  return peak;
}

int16_t Sample16(const uint8_t* bytes) {
  // Little-endian on disk and in the capture buffers, whatever the host's byte order.
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

int16_t Peak16(const uint8_t* data, uint32_t length) {
  const uint32_t samples = length / 2;  // a trailing odd byte is not a sample
  int16_t peak = 0;
  uint32_t i = 0;
  constexpr uint32_t kBlockSamples = kBlockBytes / 2;
  for (; samples - i >= kBlockSamples; i += kBlockSamples) {
    int16_t blockPeak = 0;
    for (uint32_t j = 0; j < kBlockSamples; ++j) {
      blockPeak = std::max(blockPeak, Sample16(data + 2 * (i + j)));
    }
    peak = std::max(peak, blockPeak);
  }
  for (; i < samples; ++i) peak = std::max(peak, Sample16(data + 2 * i));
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
