// SPDX-License-Identifier: GPL-3.0-or-later
// Streams that misbehave on purpose, for the writer's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <vector>

#include "wave/Classes.h"

// A memory stream whose n-th write (counting from 1) fails in a chosen way, and whose seeks can
// be made to throw from the n-th one on.
class FaultyStream : public TMemoryStream {
 public:
  // WritesShort stores half of the bytes and says so; StoresHalfThenThrows stores half and then
  // throws, so that the caller cannot know how much arrived.
  enum class Fault { None, WritesNothing, WritesShort, StoresHalfThenThrows, Throws };

  Fault writeFault = Fault::None;
  int failingWrite = 0;      // which write fails (0: none)
  int throwingSeekFrom = 0;  // seeks from this one on throw (0: none)
  bool setSizeThrows = false;
  int writes = 0;
  int seeks = 0;
  bool faultFired = false;

  int64_t Write(const void* buffer, int64_t count) override {
    if (++writes != failingWrite || writeFault == Fault::None) {
      return TMemoryStream::Write(buffer, count);
    }
    faultFired = true;
    switch (writeFault) {
      case Fault::WritesNothing:
        return 0;
      case Fault::WritesShort:
        return TMemoryStream::Write(buffer, count / 2);
      case Fault::StoresHalfThenThrows:
        TMemoryStream::Write(buffer, count / 2);
        throw EStreamError("injected write failure after part of the bytes");
      default:
        throw EStreamError("injected write failure");
    }
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (throwingSeekFrom != 0 && ++seeks >= throwingSeekFrom) {
      faultFired = true;
      throw EStreamError("injected seek failure");
    }
    return TMemoryStream::Seek(offset, origin);
  }
  void SetSize(int64_t newSize) override {
    if (setSizeThrows) throw EStreamError("injected size failure");
    TMemoryStream::SetSize(newSize);
  }
};

inline void PrintTo(FaultyStream::Fault fault, std::ostream* os) {
  static const char* const kNames[] = {"None", "WritesNothing", "WritesShort",
                                       "StoresHalfThenThrows", "Throws"};
  *os << kNames[static_cast<int>(fault)];
}

// A memory stream on a disk that fills up: a write that would take the stream past `capacity`
// bytes stores what still fits and comes up short. Raising `capacity` gives the space back.
class FillingStream : public TMemoryStream {
 public:
  int64_t capacity = INT64_MAX;

  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, capacity - Position());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }
};

// Pretends to hold gigabytes without storing them: small writes (headers, size fields, pad
// bytes) are kept byte by byte, large writes only move the position and the size.
class SparseStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= kKeptWrite) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      for (int64_t i = 0; i < count; ++i) FKept[FPosition + i] = bytes[i];
    } else {
      bulkBytes += count;
    }
    FPosition += count;
    FSize = std::max(FSize, FPosition);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
    if (base + offset < 0) throw EStreamError("negative position");
    return FPosition = base + offset;
  }
  void SetSize(int64_t newSize) override {
    FSize = newSize;
    FKept.erase(FKept.lower_bound(newSize), FKept.end());
    FPosition = std::min(FPosition, newSize);
  }

  // A byte that a small write put there (-1: none).
  int Byte(int64_t position) const {
    const auto it = FKept.find(position);
    return it == FKept.end() ? -1 : it->second;
  }
  uint32_t LE32(int64_t position) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(std::max(Byte(position + i), 0)) << (8 * i);
    return value;
  }

  int64_t bulkBytes = 0;

 private:
  static constexpr int64_t kKeptWrite = 64;
  std::map<int64_t, uint8_t> FKept;
  int64_t FPosition = 0;
  int64_t FSize = 0;
};
