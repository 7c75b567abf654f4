// SPDX-License-Identifier: GPL-3.0-or-later
// Repairing an unfinished recording: check the header our writer puts at the start of every
// image, then derive the chunk sizes from the file's length.
#include "wave/WaveRepair.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"

namespace {

// Our image for a PCM format: RIFF header, an 18-byte fmt chunk, the data chunk's head.
constexpr int64_t kHeaderSize = 46;
constexpr int64_t kRiffSizeAt = 4;
constexpr int64_t kFormatAt = 20;
constexpr int64_t kDataSizeAt = 42;

using THeader = std::array<uint8_t, kHeaderSize>;

uint16_t LE16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t LE32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The fixed bytes of our header, by offset: its magic words and the fmt chunk's size of 18.
struct TFixed {
  int64_t At;
  const char* Bytes;
  int64_t Count;
};
constexpr TFixed kFixed[] = {
    {0, "RIFF", 4}, {8, "WAVE", 4}, {12, "fmt ", 4}, {16, "\x12\0\0\0", 4}, {38, "data", 4}};

// True when each fixed byte that lies within the first `length` bytes is what our writer puts
// there.
bool FixedBytesMatch(const THeader& header, int64_t length) {
  for (const TFixed& fixed : kFixed) {
    for (int64_t i = 0; i < fixed.Count && fixed.At + i < length; ++i) {
      if (header[fixed.At + i] != static_cast<uint8_t>(fixed.Bytes[i])) return false;
    }
  }
  return true;
}

WAVEFORMATEX FormatIn(const THeader& header) {
  const uint8_t* at = header.data() + kFormatAt;
  WAVEFORMATEX format{};
  format.wFormatTag = LE16(at);
  format.nChannels = LE16(at + 2);
  format.nSamplesPerSec = LE32(at + 4);
  format.nAvgBytesPerSec = LE32(at + 8);
  format.nBlockAlign = LE16(at + 12);
  format.wBitsPerSample = LE16(at + 14);
  format.cbSize = LE16(at + 16);
  return format;
}

// "" when the format is PCM and its fields agree with each other, else what is wrong.
std::string FormatProblem(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return "format tag " + std::to_string(f.wFormatTag);
  if (f.cbSize != 0) return "extra format bytes";
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.wBitsPerSample == 0 ||
      f.wBitsPerSample % 8 != 0) {
    return "no channels, rate or whole-byte sample size";
  }
  if (f.nBlockAlign != uint32_t{f.nChannels} * (f.wBitsPerSample / 8u) ||
      f.nAvgBytesPerSec != uint64_t{f.nSamplesPerSec} * f.nBlockAlign) {
    return "block align or byte rate do not match the channels, bits and rate";
  }
  return "";
}

// Reads up to `count` bytes at `position`; gives the count read, or -1 (errno set).
int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t position) {
  size_t done = 0;
  if (const int error = tirsolet::platform::ReadAllAt(fd, buffer, static_cast<size_t>(count),
                                                      static_cast<off_t>(position), &done)) {
    errno = error;
    return -1;
  }
  return static_cast<int64_t>(done);
}

// Writes all `count` bytes at `position`; gives 0, or the error number.
int WriteAt(int fd, const void* buffer, int64_t count, int64_t position) {
  return tirsolet::platform::WriteAllAt(fd, buffer, static_cast<size_t>(count),
                                        static_cast<off_t>(position));
}

int WriteLE32At(int fd, uint32_t value, int64_t position) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteAt(fd, bytes, 4, position);
}

TWaveRepairResult Failed(TWaveRepairStatus status, std::string message, int error = 0) {
  TWaveRepairResult result;
  result.Status = status;
  result.Message = std::move(message);
  result.Error = error;
  return result;
}

TWaveRepairResult IoFailure(const char* what, int error, bool changed) {
  TWaveRepairResult result =
      Failed(TWaveRepairStatus::IoError, std::string(what) + ": " + std::strerror(error), error);
  result.Changed = changed;
  return result;
}

}  // namespace

TWaveRepairResult RepairWaveFile(int fd) {
  tirsolet::platform::TFileFacts facts;
  if (const int error = tirsolet::platform::DescribeFile(fd, facts)) {
    return IoFailure("Cannot examine the file", error, false);
  }
  if (!facts.Regular) {
    return Failed(TWaveRepairStatus::NotOurs, "Not a recording: not a regular file");
  }
  const int64_t length = facts.Size;

  THeader header{};
  const int64_t read = ReadAt(fd, header.data(), kHeaderSize, 0);
  if (read < 0) return IoFailure("Cannot read the file", errno, false);
  if (!FixedBytesMatch(header, read)) {
    return Failed(TWaveRepairStatus::NotOurs,
                  "Not a recording of this program: its header is not the one it writes");
  }
  if (read < kHeaderSize) {
    return Failed(TWaveRepairStatus::TooShort,
                  "Too short: " + std::to_string(length) + " bytes, fewer than the " +
                      std::to_string(kHeaderSize) + " of a recording's header");
  }
  const WAVEFORMATEX format = FormatIn(header);
  if (const std::string problem = FormatProblem(format); !problem.empty()) {
    return Failed(TWaveRepairStatus::NotOurs, "Not a recording of this program: " + problem);
  }

  const uint32_t riffSize = LE32(header.data() + kRiffSizeAt);
  const uint32_t dataSize = LE32(header.data() + kDataSizeAt);
  const int64_t padded = int64_t{dataSize} + (dataSize & 1);
  // Our writer's sizes only ever describe a prefix of the file (or all of it). A RIFF chunk that
  // spans the whole file around a shorter data chunk holds chunks of some other writer.
  if (int64_t{riffSize} == length - 8 && kHeaderSize + padded < length) {
    return Failed(TWaveRepairStatus::NotOurs,
                  "Not a recording of this program: it holds other chunks behind its samples");
  }
  if (length > kMaxWaveImageSize) {
    return Failed(TWaveRepairStatus::NotOurs,
                  "Not a recording of this program: longer than a WAV file can describe");
  }

  TWaveRepairResult result;
  result.Format = format;
  const int64_t block = format.nBlockAlign;
  const bool exact =
      dataSize % block == 0 && kHeaderSize + padded == length && int64_t{riffSize} == length - 8;
  int64_t samples = dataSize;
  if (!exact) {
    // Every whole block behind the header. A file cut in the middle of an append leaves part of
    // a block, which goes. (For one-byte blocks a pad byte whose sizes never reached the file
    // cannot be told from a sample, and stays as one.)
    samples = (length - kHeaderSize) - (length - kHeaderSize) % block;
    int64_t end = kHeaderSize + samples;
    std::string padNote;
    if (samples & 1) {
      const uint8_t pad = 0;
      const int error = end + 1 > kMaxWaveImageSize ? EFBIG : WriteAt(fd, &pad, 1, end);
      if (error == 0) {
        ++end;
        result.Changed = true;
      } else {
        samples -= block;  // block is odd here, so the count turns even and needs no pad byte
        end = kHeaderSize + samples;
        padNote = std::string("; its last block was given up, as its pad byte could not be ") +
                  "written (" + std::strerror(error) + ")";
      }
    }
    if (end != length) {
      if (const int error = tirsolet::platform::TruncateFile(fd, static_cast<off_t>(end))) {
        return IoFailure("Cannot cut the file to whole blocks", error, result.Changed);
      }
      result.Changed = true;
    }
    if (int error = WriteLE32At(fd, static_cast<uint32_t>(samples), kDataSizeAt)) {
      return IoFailure("Cannot write the data size", error, result.Changed);
    }
    result.Changed = true;
    if (int error = WriteLE32At(fd, static_cast<uint32_t>(end - 8), kRiffSizeAt)) {
      return IoFailure("Cannot write the RIFF size", error, true);
    }
    result.Message = padNote;
  }

  result.DataBytes = static_cast<uint64_t>(samples);
  result.DurationMs =
      (result.DataBytes * 2000 + format.nAvgBytesPerSec) / (2 * uint64_t{format.nAvgBytesPerSec});
  result.Status = samples == 0 ? TWaveRepairStatus::Empty : TWaveRepairStatus::Repaired;
  result.Message = std::string(samples == 0 ? "An empty recording" : "A recording") + " of " +
                   std::to_string(result.DurationMs) + " ms" +
                   (result.Changed ? ", repaired" : ", already complete") + result.Message;
  return result;
}
