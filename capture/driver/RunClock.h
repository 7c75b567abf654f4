// SPDX-License-Identifier: GPL-3.0-or-later
// The clock of a capture run, for the backends whose system drops audio without saying so
// (PulseAudio's server when a client falls behind, winmm when every buffer is full): the audio
// that arrived since a run's first audio is compared with the time since then, and what is missing
// beyond a margin has been dropped. And the cut of a stop: the audio captured after the moment of
// the stop is left out.
//
// The clock starts when a run's first audio arrives, not at the start: how long a source takes to
// deliver after a start is not audio lost. That first audio was captured before the clock started,
// so only what follows it counts against the clock.
//
// The margin is the same for every backend: two chunks (the most the system hands over at a time:
// a fragment, a buffer), since audio comes only in whole chunks and one may be on its way; a
// quarter of a second for the system's own pace (a loaded machine delays a chunk, and a question
// to a server about what it still holds is answered late); and 0.05 % of the run, for sound cards
// whose clock runs a little slow.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "wave/WaveUtils.h"

// Whole blocks of `format` for `ms` milliseconds, at least one block.
uint32_t BytesForMs(const WAVEFORMATEX& format, uint32_t ms);

class TRunClock {
 public:
  using TClock = std::chrono::steady_clock;

  // ChunkBytes: the most audio the system hands over at a time.
  TRunClock(const WAVEFORMATEX& format, uint32_t chunkBytes);

  void SetChunkBytes(uint32_t chunkBytes) { FChunkBytes = chunkBytes; }
  // A start: the next audio to arrive begins a new run.
  void Restart() { FRunning = false; }
  // The run's first audio has arrived: its clock runs.
  bool Running() const { return FRunning; }
  // When the run's first audio arrived (meaningful while Running()).
  TClock::time_point Since() const { return FSince; }

  // Bytes of audio arrived at `now`.
  void Arrived(uint64_t bytes, TClock::time_point now);
  // Audio missing from the run at `now`, with `pending` bytes known to be on their way still;
  // 0 while the shortfall stays within the margin, or before the run's first audio. Whole blocks.
  uint64_t Shortfall(uint64_t pending, TClock::time_point now) const;
  // A shortfall told as lost: counted as arrived, so that the same gap is told once.
  void Lost(uint64_t bytes) { FArrived += bytes; }

 private:
  const uint32_t FBytesPerSec;
  const uint32_t FBlock;
  uint32_t FChunkBytes;
  bool FRunning = false;
  TClock::time_point FSince{};
  uint64_t FArrived = 0;  // since the run's first audio, that one left out
};

// Where the sound of a moment lies in a count of bytes the backend keeps (taken from the system):
// the system tells now and then which byte its source captures at a given moment (for the monitor
// of an output, which byte is being played then), and in between the sound runs on at the
// format's rate. A monitor's source hands over what its output will play only later; this clock
// tells which of it is already heard.
class TSoundClock {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TSoundClock(const WAVEFORMATEX& format);

  void Clear() { FKnown = false; }
  bool Known() const { return FKnown; }
  // Byte `at` (before it, nothing; it may lie before 0) is the sound of `when`.
  void Set(int64_t at, TClock::time_point when);
  // When it was last set.
  TClock::time_point SetAt() const { return FWhen; }
  // The byte of the sound of `now`, in whole blocks; 0 when that lies before the count began.
  uint64_t At(TClock::time_point now) const;

 private:
  const uint32_t FBytesPerSec;
  const uint32_t FBlock;
  bool FKnown = false;
  int64_t FAt = 0;
  TClock::time_point FWhen{};
};

// Where the audio of a stop ends, in a count of bytes the backend keeps (taken from the system, or
// delivered in the run): set while a stop collects the last audio, which it lets through up to
// there.
class TStopCut {
 public:
  void Set(uint64_t end) { FEnd = end; }
  void Clear() { FEnd.reset(); }
  bool Active() const { return FEnd.has_value(); }
  uint64_t End() const { return FEnd.value_or(UINT64_MAX); }
  bool Reached(uint64_t offset) const { return FEnd.has_value() && offset >= *FEnd; }
  // Of `length` bytes from `offset` on, how many come before the cut (all of them without one).
  uint64_t Keep(uint64_t offset, uint64_t length) const;

 private:
  std::optional<uint64_t> FEnd;
};
