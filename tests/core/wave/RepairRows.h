// SPDX-License-Identifier: GPL-3.0-or-later
// Files as a killed recorder leaves them, files that are not ours, and what repairing each must
// leave: the rows of the repair tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "wave/WaveRepair.h"

namespace wavetest {

using Bytes = std::vector<uint8_t>;
using S = TWaveRepairStatus;

// Joins the parts in the order given; an empty part adds nothing.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Leaves out the terminating zero, so a chunk name such as "RIFF" takes exactly four bytes.
inline Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Shifts put the low byte first whatever the host's byte order: 2000 is 0x07D0 and becomes D0 07.
inline Bytes LE16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes LE32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline WAVEFORMATEX Catalogue(TPCMFormat value) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, value);
  return format;
}

// The 16 bytes that both kinds of fmt chunk share. cbSize is left out: Header adds it to reach 18,
// while the other writer's file stops at 16.
inline Bytes FormatFields(const WAVEFORMATEX& f) {
  return Cat({LE16(f.wFormatTag), LE16(f.nChannels), LE32(f.nSamplesPerSec),
              LE32(f.nAvgBytesPerSec), LE16(f.nBlockAlign), LE16(f.wBitsPerSample)});
}

// Our 46-byte header with the given sizes.
inline Bytes Header(const WAVEFORMATEX& f, uint32_t riffSize, uint32_t dataSize) {
  // The sizes are written as passed in and not checked against anything, which lets the rows build
  // headers whose sizes are zero or out of date.
  return Cat({Text("RIFF"), LE32(riffSize), Text("WAVE"), Text("fmt "), LE32(18), FormatFields(f),
              LE16(0), Text("data"), LE32(dataSize)});
}

// The same seed always gives the same bytes, and a shorter run is the start of a longer one. The
// rows depend on that: Samples(16003) cut to whole frames must equal Samples(16000). The i / 251
// term keeps the pattern from repeating every 256 bytes.
inline Bytes Samples(size_t count, uint8_t seed = 3) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(seed + i * 5 + i / 251);
  return bytes;
}

// A finished image, as the writer leaves it.
inline Bytes Finished(const WAVEFORMATEX& f, const Bytes& samples) {
  // 38 is the 46-byte header less the 8 bytes that the RIFF size does not count. The pad byte
  // counts in the RIFF size but not in the data size: 8001 samples bytes give 38 + 8001 + 1 = 8040
  // and 8001.
  const uint32_t n = uint32_t(samples.size());
  Bytes image = Cat({Header(f, 38 + n + (n & 1), n), samples});
  if (n & 1) image.push_back(0);
  return image;
}

// One file to repair and what must come of it. For files that are not repaired, durationMs is 0;
// otherwise it is the playing time of the whole frames kept, for example 2000 bytes at 16000 a
// second = 125 ms.
struct RepairRow {
  const char* name;
  Bytes file;
  S status;
  std::optional<Bytes> repaired;  // the file afterwards; none: left exactly as it was
  uint64_t durationMs;
};

inline void PrintTo(const RepairRow& r, std::ostream* os) { *os << r.name; }

inline std::vector<RepairRow> Rows() {
  const WAVEFORMATEX mono16 = Catalogue(Mono16bit8000Hz);      // 16000 bytes a second
  const WAVEFORMATEX stereo16 = Catalogue(Stereo16bit8000Hz);  // 32000
  const WAVEFORMATEX mono8 = Catalogue(Mono8Bit8000Hz);        // 8000, one-byte blocks
  // Mono 16-bit needs a block of 2 bytes, so 3 contradicts the other fields while the layout of
  // the header stays right.
  WAVEFORMATEX badAlign = mono16;
  badAlign.nBlockAlign = 3;
  // The block align and byte rate are adjusted to match 32 bits: 2 * 32 / 8 = 8 and 48000 * 8 =
  // 384000. The row is therefore consistent in itself, unlike badAlign.
  WAVEFORMATEX floats = Catalogue(Stereo16bit48000Hz);
  floats.wFormatTag = 3;
  floats.wBitsPerSample = 32;
  floats.nBlockAlign = 8;
  floats.nAvgBytesPerSec = 384000;
  // What another writer makes: a 16-byte fmt chunk, a LIST chunk, then the samples.
  const Bytes otherWriter = Cat({Text("RIFF"), LE32(4 + 24 + 14 + 8 + 2000), Text("WAVE"),
                                 Text("fmt "), LE32(16), FormatFields(mono16), Text("LIST"),
                                 LE32(6), Text("INFOab"), Text("data"), LE32(2000), Samples(2000)});
  Bytes ourLayoutThenAChunk =
      Cat({Finished(mono16, Samples(2000)), Text("LIST"), LE32(4), Text("INFO")});
  // The RIFF size has to cover the added chunk as well: 2046 + 12 - 8 = 2050. It goes over the old
  // value at offset 4, so the file is a consistent WAV and not one with stray bytes at its end.
  const Bytes riffSize = LE32(uint32_t(ourLayoutThenAChunk.size() - 8));
  // Kept in a variable because the truncated row takes two iterators from it; two separate Header
  // calls would give iterators into different vectors.
  const Bytes orphanHeader = Header(mono16, 0, 0);
  std::copy(riffSize.begin(), riffSize.end(), ourLayoutThenAChunk.begin() + 4);

  return {
      {"FinishedFileIsLeftAsItIs", Finished(mono16, Samples(2000)), S::Repaired, std::nullopt, 125},
      {"FinishedOddFileWithItsPadByteIsLeftAsItIs", Finished(mono8, Samples(8001)), S::Repaired,
       std::nullopt, 1000},
      {"OrphanWithZeroSizes", Cat({Header(mono16, 0, 0), Samples(16000)}), S::Repaired,
       Finished(mono16, Samples(16000)), 1000},
      // The sizes of an earlier append: the one in flight reached the file, its sizes did not.
      {"OrphanWithTheSizesOfAnEarlierAppend", Cat({Header(mono16, 38 + 2000, 2000), Samples(6000)}),
       S::Repaired, Finished(mono16, Samples(6000)), 375},
      {"OrphanEndingInPartOfAFrameIsCutToWholeFrames",
       Cat({Header(stereo16, 0, 0), Samples(16003)}), S::Repaired,
       Finished(stereo16, Samples(16000)), 500},
      {"OddOrphanGetsItsPadByte", Cat({Header(mono8, 0, 0), Samples(8001)}), S::Repaired,
       Finished(mono8, Samples(8001)), 1000},
      // Valid but empty: killed before the first buffer. Not worth offering (Empty).
      {"HeaderOnlyOrphan", Header(mono16, 0, 0), S::Empty, Finished(mono16, {}), 0},
      {"HeaderOnlyOrphanWithPartOfAFrame", Cat({Header(stereo16, 0, 0), Samples(3)}), S::Empty,
       Finished(stereo16, {}), 0},
      {"EmptyFile", {}, S::TooShort, std::nullopt, 0},
      {"TruncatedHeader", Bytes(orphanHeader.begin(), orphanHeader.begin() + 30), S::TooShort,
       std::nullopt, 0},
      {"Garbage", Samples(5000, 77), S::NotOurs, std::nullopt, 0},
      {"ShortGarbage", Text("RIFX"), S::NotOurs, std::nullopt, 0},
      {"WavOfAnotherWriter", otherWriter, S::NotOurs, std::nullopt, 0},
      {"OurLayoutFollowedByAnotherChunk", ourLayoutThenAChunk, S::NotOurs, std::nullopt, 0},
      {"FormatThatDoesNotAddUp", Cat({Header(badAlign, 0, 0), Samples(600)}), S::NotOurs,
       std::nullopt, 0},
      {"NotPcm", Cat({Header(floats, 0, 0), Samples(800)}), S::NotOurs, std::nullopt, 0},
  };
}

// A file that cannot be opened reads as empty, the same as one with no bytes.
inline Bytes ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier contents. The temporary stream closes at the end of the statement, so its
// buffer is flushed before the caller opens the file by another route.
inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace wavetest
