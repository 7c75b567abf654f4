// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing a recording that was never finished (its program was killed, crashed or lost power):
// the sizes of its RIFF WAVE image are worked out again from the file's length, so that the file
// is a valid WAV of everything that reached it. Nothing here throws or deletes anything.
#pragma once

#include <cstdint>
#include <string>

#include "wave/WaveUtils.h"

enum class TWaveRepairStatus : uint8_t {
  // One of our recordings, now a valid WAV file holding whole blocks of audio (Changed tells
  // whether anything had to be written).
  Repaired,
  // One of our recordings without a single block of audio (killed before its first buffer): it
  // is made a valid WAV file of 0 s all the same, but there is nothing in it worth offering.
  Empty,
  // Shorter than the 46-byte header, with what there is of it ours: nothing was recorded.
  // Left untouched.
  TooShort,
  // Not an image of this writer (another format, another writer's WAV file, other chunks, a
  // format that does not add up, or garbage). Left untouched.
  NotOurs,
  // The file could not be read or written: Error holds the system's error number. When reading
  // failed nothing was written; when a write failed, what had been repaired before it stays
  // (no recorded audio is lost either way).
  IoError
};

struct TWaveRepairResult {
  TWaveRepairStatus Status = TWaveRepairStatus::IoError;
  WAVEFORMATEX Format{};    // Repaired and Empty: the recording's format
  uint64_t DataBytes = 0;   // Repaired and Empty: sample bytes in the data chunk
  uint64_t DurationMs = 0;  // Repaired and Empty: their duration, rounded to the millisecond
  bool Changed = false;     // sizes, pad byte or length were written
  int Error = 0;            // IoError: errno
  std::string Message;      // what was found or what failed, in English, for a log or a message
};

// Checks that the open file `fd` holds an image of our writer (RIFF/WAVE, an 18-byte `fmt ` chunk
// of a PCM format whose channels, bits, block align and byte rate agree, then the `data` chunk at
// offset 38), and makes it valid: the data chunk takes every whole block of the format that
// follows the header, the file is truncated behind them, a zero pad byte follows an odd count
// (when it cannot be written the count gives up one block instead), and the RIFF and data sizes
// are written. A file whose sizes already describe it exactly is left as it is. The descriptor
// must be open for reading, and for writing when a repair is needed; its file offset is not used
// and stays where it was. The descriptor stays open.
TWaveRepairResult RepairWaveFile(int fd);
