// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveImage.h"

#include <cstring>

#include "Files.h"

namespace {

// Walks a RIFF WAVE image chunk by chunk, copies out the format fields and the data, and stops at
// the first size that disagrees with the bytes, with the reason in Problem. The little-endian
// readers check no bounds, so the walk proves the length before each read. Builders for PCM format
// records and for an image with zero sizes complete the set.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // Only the top byte needs the cast: 0x80 or more shifted by 24 as an int would reach the sign
  // bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

WaveImage ReadWaveImage(const std::vector<uint8_t>& b) {
  WaveImage image;
  // Gives back the fields read so far; Valid is still false, since it is set only just before the
  // successful return.
  auto fail = [&](const std::string& why) {
    image.Problem = why;
    return image;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return fail("no RIFF WAVE header");
  }
  image.RiffSize = U32(b, 4);
  // Added in 64 bits, because 0xFFFFFFFF + 8 would wrap to 7 in 32.
  if (uint64_t{image.RiffSize} + 8 != b.size()) return fail("RIFF size does not match the length");
  size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= b.size()) {
    const std::string id(reinterpret_cast<const char*>(b.data() + at), 4);
    const uint32_t size = U32(b, at + 4);
    const size_t body = at + 8;
    if (body + size > b.size()) return fail("chunk " + id + " runs past the end");
    if (id == "fmt ") {
      if (size < 16) return fail("fmt chunk too small");
      image.FmtSize = size;
      image.Format.wFormatTag = U16(b, body);
      image.Format.nChannels = U16(b, body + 2);
      image.Format.nSamplesPerSec = U32(b, body + 4);
      image.Format.nAvgBytesPerSec = U32(b, body + 8);
      image.Format.nBlockAlign = U16(b, body + 12);
      image.Format.wBitsPerSample = U16(b, body + 14);
      if (size >= 18) image.Format.cbSize = U16(b, body + 16);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return fail("data before fmt");
      image.Data.assign(b.begin() + static_cast<long>(body),
                        b.begin() + static_cast<long>(body + size));
      // A chunk of odd size has a pad byte: 5 bytes at offset 44 end at 50.
      const size_t end = body + size + (size & 1);
      if (end != b.size()) return fail("bytes after the data chunk");
      image.Valid = true;
      return image;
    }
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

WaveImage ReadWaveFile(const std::string& path) { return ReadWaveImage(ReadFileBytes(path)); }

WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

std::string InterruptedRecording(size_t samples) {
  // The explicit length keeps the zero bytes, at which a C string would end: 12 + 26 + 8 = 46.
  std::string bytes(
      "RIFF\0\0\0\0WAVEfmt "
      "\x12\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0\0\0data\0\0\0\0",
      46);
  return bytes + std::string(samples, '\x11');
}
