// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/RunClock.h"

#include <algorithm>

// Converts between time and byte counts for capture runs: buffer sizes from milliseconds, audio
// missing from a run, the byte heard at a moment, and the cut of a stop. Callers pass in the
// current time, so nothing here reads a clock itself.
uint32_t BytesForMs(const WAVEFORMATEX& format, uint32_t ms) {
  uint64_t bytes = uint64_t{format.nAvgBytesPerSec} * ms / 1000;
  bytes -= bytes % format.nBlockAlign;
  return static_cast<uint32_t>(std::max<uint64_t>(bytes, format.nBlockAlign));
}

TRunClock::TRunClock(const WAVEFORMATEX& format, uint32_t chunkBytes)
    : FBytesPerSec(format.nAvgBytesPerSec),
      FBlock(std::max<uint32_t>(format.nBlockAlign, 1)),
      FChunkBytes(chunkBytes) {}

void TRunClock::Arrived(uint64_t bytes, TClock::time_point now) {
  if (bytes == 0) return;
  if (!FRunning) {
    FRunning = true;
    FSince = now;
    FArrived = 0;
    return;
  }
  FArrived += bytes;
}

uint64_t TRunClock::Shortfall(uint64_t pending, TClock::time_point now) const {
  if (!FRunning) return 0;
  const double elapsed = std::chrono::duration<double>(now - FSince).count();
  const double expected = elapsed * FBytesPerSec;
  // At 176400 bytes per second with chunks of 17640, ten seconds expect 1764000 bytes and the
  // margin is 35280 + 44100 + 882 = 80262. Once past it, the whole gap is returned, not just the
  // excess.
  const double margin = 2.0 * FChunkBytes + FBytesPerSec / 4.0 + expected * 0.0005;
  const double arrived = static_cast<double>(FArrived + pending);
  if (arrived + margin >= expected) return 0;
  const auto lost = static_cast<uint64_t>(expected - arrived);
  return lost - lost % FBlock;
}

TSoundClock::TSoundClock(const WAVEFORMATEX& format)
    : FBytesPerSec(format.nAvgBytesPerSec), FBlock(std::max<uint32_t>(format.nBlockAlign, 1)) {}

void TSoundClock::Set(int64_t at, TClock::time_point when) {
  FKnown = true;
  FAt = at;
  FWhen = when;
}

uint64_t TSoundClock::At(TClock::time_point now) const {
  const double since = std::chrono::duration<double>(now - FWhen).count();
  const double at = static_cast<double>(FAt) + since * FBytesPerSec;
  // Caught before the conversion, since a negative double has no valid unsigned value.
  if (at <= 0) return 0;
  const auto bytes = static_cast<uint64_t>(at);
  return bytes - bytes % FBlock;
}

uint64_t TStopCut::Keep(uint64_t offset, uint64_t length) const {
  if (!FEnd.has_value()) return length;
  // The comparison keeps the unsigned subtraction from wrapping. With the end at 1000, 400 bytes
  // from offset 900 keep 100, and from offset 1200 none.
  return std::min(length, *FEnd > offset ? *FEnd - offset : 0);
}
