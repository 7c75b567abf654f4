// SPDX-License-Identifier: GPL-3.0-or-later
// The RIFF WAVE writer: a small chunk writer over a stream. The handle keeps its own position
// (lDiskOffset); every transfer is a positional write there, so whatever else moved the stream's
// position does not matter. Nothing here lets an exception out: failures are reported by value.
//
// While the data chunk is open the image on the stream is kept a valid WAV of what it holds:
// every append ends on a whole block of the format (a write that comes up short is cut back to
// the last whole block that reached the stream, and the stream truncated there), a zero pad byte
// follows an odd count of sample bytes, and the RIFF and data sizes are rewritten after it. A
// crash therefore loses at most the append in flight.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "wave/WaveUtils.h"

struct TWaveFileHandle {
  TStream* stream = nullptr;
  int64_t lDiskOffset = 0;  // the authority on the position in the stream
  int64_t dataOffset = 0;   // where the open data chunk's samples begin; 0 before the header
  int64_t riffOffset = 0;   // where the RIFF chunk's form type begins (its size counts from there)
  uint16_t blockAlign = 1;
  // What this handle wrote into the stream's first bytes (the header), so that both sizes go out
  // in one write of the span between them.
  std::array<uint8_t, 64> head{};
};

namespace {

// ---- Live handles: a finished or never issued handle is refused, not followed --------------

class HandleRegistry {
 public:
  void Add(const TWaveFileHandle* handle) {
    std::lock_guard guard(FLock);
    FHandles.insert(handle);
  }
  bool Contains(const TWaveFileHandle* handle) {
    std::lock_guard guard(FLock);
    return FHandles.count(handle) != 0;
  }
  // True when the handle was live.
  bool Remove(const TWaveFileHandle* handle) {
    std::lock_guard guard(FLock);
    return FHandles.erase(handle) != 0;
  }

 private:
  std::mutex FLock;
  std::unordered_set<const TWaveFileHandle*> FHandles;
};

// Never destroyed, so that a recorder finished during the program's exit still finds it.
HandleRegistry& LiveHandles() {
  static auto* registry = new HandleRegistry;
  return *registry;
}

// ---- Transfers ------------------------------------------------------------------------------

// Keeps the part of a successful write that falls into the handle's copy of the header.
void MirrorHead(TWaveFileHandle& handle, int64_t position, const void* data, int64_t count) {
  const auto size = static_cast<int64_t>(handle.head.size());
  if (position >= size || count <= 0) return;
  // memmove: the sizes' own write comes from this copy.
  std::memmove(handle.head.data() + position, data,
               static_cast<size_t>(std::min(count, size - position)));
}

// One positional write at the handle's position, which then moves behind the bytes written.
// Returns their count, or -1 when the stream threw (the position then stays where it was).
int64_t WriteAt(TWaveFileHandle& handle, const void* data, int64_t count) noexcept {
  try {
    const int64_t written = handle.stream->WriteAt(handle.lDiskOffset, data, count);
    if (written > 0) {
      MirrorHead(handle, handle.lDiskOffset, data, written);
      handle.lDiskOffset += written;
    }
    return written;
  } catch (...) {
    return -1;
  }
}

bool WriteAllAt(TWaveFileHandle& handle, const void* data, int64_t count) {
  return WriteAt(handle, data, count) == count;
}

// Writes bytes at the given place of the stream, leaving the handle's position alone.
bool PutAt(TWaveFileHandle& handle, int64_t position, const void* data, int64_t count) noexcept {
  try {
    if (handle.stream->WriteAt(position, data, count) != count) return false;
    MirrorHead(handle, position, data, count);
    return true;
  } catch (...) {
    return false;
  }
}

void PutLE16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// ---- Chunks ---------------------------------------------------------------------------------

const FOURCC kRiff = mmioStringToFOURCC("RIFF");

// Writes the chunk's identifier, its size field (the record's cksize) and, for a RIFF chunk, its
// form type at the handle's position; records where the chunk's data begins (for a RIFF chunk
// that is the form type, which thus counts in its size) and marks the chunk as created.
bool CreateChunk(TWaveFileHandle& handle, MMCKINFO& chunk, bool riff) {
  if (riff) chunk.ckid = kRiff;
  std::array<uint8_t, 12> head{};
  PutLE32(&head[0], chunk.ckid);
  PutLE32(&head[4], chunk.cksize);
  if (riff) PutLE32(&head[8], chunk.fccType);
  const int64_t dataOffset = handle.lDiskOffset + 8;
  if (dataOffset > UINT32_MAX) return false;
  if (!WriteAllAt(handle, head.data(), riff ? 12 : 8)) return false;
  chunk.dwDataOffset = static_cast<uint32_t>(dataOffset);
  chunk.dwFlags |= MMIO_DIRTY;
  return true;
}

// Closes a created chunk at the handle's position: a zero pad byte behind an odd size, the size
// into the chunk's size field, and the position behind the (padded) chunk. Every step is tried
// even when an earlier one failed, so that as much of the image as possible is right.
bool AscendChunk(TWaveFileHandle& handle, MMCKINFO& chunk) {
  const int64_t start = chunk.dwDataOffset;
  if (!(chunk.dwFlags & MMIO_DIRTY)) {
    handle.lDiskOffset = start + chunk.cksize + (chunk.cksize & 1);
    return true;
  }
  const int64_t size = handle.lDiskOffset - start;
  if (start < 4 || size < 0 || size > UINT32_MAX) return false;

  bool ok = true;
  if (size & 1) {
    const uint8_t pad = 0;
    ok = WriteAllAt(handle, &pad, 1);
  }
  std::array<uint8_t, 4> field{};
  PutLE32(field.data(), static_cast<uint32_t>(size));
  handle.lDiskOffset = start - 4;
  ok = WriteAllAt(handle, field.data(), 4) && ok;
  handle.lDiskOffset = start + size + (size & 1);
  chunk.cksize = static_cast<uint32_t>(size);
  if (ok) chunk.dwFlags &= ~MMIO_DIRTY;
  return ok;
}

// The 18-byte record in file order (little-endian), followed by its cbSize extra bytes.
std::vector<uint8_t> FormatPayload(const WAVEFORMATEX& format) {
  std::vector<uint8_t> payload(sizeof(WAVEFORMATEX) + format.cbSize);
  PutLE16(&payload[0], format.wFormatTag);
  PutLE16(&payload[2], format.nChannels);
  PutLE32(&payload[4], format.nSamplesPerSec);
  PutLE32(&payload[8], format.nAvgBytesPerSec);
  PutLE16(&payload[12], format.nBlockAlign);
  PutLE16(&payload[14], format.wBitsPerSample);
  PutLE16(&payload[16], format.cbSize);
  if (format.cbSize != 0) {
    std::memcpy(&payload[18], reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX),
                format.cbSize);
  }
  return payload;
}

// RIFF header, fmt chunk, head of the data chunk; the data chunk stays open. Stops at the first
// step that fails.
bool WriteWaveHeader(TWaveFileHandle& handle, const WAVEFORMATEX& format, MMCKINFO& riffChunk,
                     MMCKINFO& dataChunk) {
  handle.lDiskOffset = 0;

  riffChunk = MMCKINFO{};
  riffChunk.fccType = mmioStringToFOURCC("WAVE");
  if (!CreateChunk(handle, riffChunk, true)) return false;

  MMCKINFO formatChunk{};
  formatChunk.ckid = mmioStringToFOURCC("fmt");
  if (!CreateChunk(handle, formatChunk, false)) return false;
  std::vector<uint8_t> payload;
  try {
    payload = FormatPayload(format);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!WriteAllAt(handle, payload.data(), static_cast<int64_t>(payload.size()))) return false;
  if (!AscendChunk(handle, formatChunk)) return false;

  dataChunk = MMCKINFO{};
  dataChunk.ckid = mmioStringToFOURCC("data");
  return CreateChunk(handle, dataChunk, false);
}

// How many of `count` bytes may still be appended: the image must stay within what the 32-bit
// RIFF sizes describe, pad byte included, and end on a whole block of the format.
int64_t AppendRoom(const TWaveFileHandle& handle, int64_t count) {
  const int64_t room = kMaxWaveImageSize - handle.dataOffset;  // for samples and pad byte
  int64_t maxSamples = room & ~int64_t{1};                     // an even count needs no pad byte
  maxSamples -= maxSamples % handle.blockAlign;
  const int64_t stored = handle.lDiskOffset - handle.dataOffset;
  return std::clamp<int64_t>(maxSamples - stored, 0, count);
}

// Writes the sizes of the open data chunk and of the RIFF chunk for an image whose samples end at
// the handle's position and whose last byte lies just before `imageEnd` (the pad byte included).
bool WriteCurrentSizes(TWaveFileHandle& handle, int64_t imageEnd) {
  const auto dataSize = static_cast<uint32_t>(handle.lDiskOffset - handle.dataOffset);
  const auto riffSize = static_cast<uint32_t>(imageEnd - handle.riffOffset);
  if (handle.dataOffset <= static_cast<int64_t>(handle.head.size())) {
    // One write from the RIFF size to the data size; what lies between is rewritten unchanged.
    PutLE32(&handle.head[handle.riffOffset - 4], riffSize);
    PutLE32(&handle.head[handle.dataOffset - 4], dataSize);
    const int64_t from = handle.riffOffset - 4;
    return PutAt(handle, from, &handle.head[from], handle.dataOffset - from);
  }
  std::array<uint8_t, 4> field{};
  PutLE32(field.data(), dataSize);
  const bool dataSized = PutAt(handle, handle.dataOffset - 4, field.data(), 4);
  PutLE32(field.data(), riffSize);
  return PutAt(handle, handle.riffOffset - 4, field.data(), 4) && dataSized;
}

// Leaves a valid image after an append of `requested` bytes that began at `appendStart` and of
// which `written` reached the stream (-1: the stream threw, so where its bytes went is unknown):
// - a short append is cut back to the last whole block that reached the stream, never into what
//   earlier appends stored;
// - an odd count gets its zero pad byte; when that byte cannot be written, the append gives up
//   its last block(s) instead, back to a whole block at which the count is even;
// - the stream is truncated behind the image wherever something beyond it may be left;
// - the RIFF and data sizes are rewritten.
// The handle ends behind the samples kept. Gives false when the image's end or its sizes could
// not all be written.
bool SettleAppend(TWaveFileHandle& handle, int64_t appendStart, int64_t written,
                  int64_t requested) {
  const int64_t landed = appendStart + std::max<int64_t>(written, 0);
  int64_t end = landed;
  if (written != requested) {
    end = std::max(appendStart, landed - (landed - handle.dataOffset) % handle.blockAlign);
  }
  bool truncate = written < 0 || end != landed;
  bool ok = true;
  int64_t imageEnd = end;
  if ((end - handle.dataOffset) & 1) {
    const uint8_t pad = 0;
    // Without the pad byte: the last whole block before `end` at which the count is even.
    int64_t even = end - 1 - (end - 1 - handle.dataOffset) % handle.blockAlign;
    if ((even - handle.dataOffset) & 1) even -= handle.blockAlign;
    if (PutAt(handle, end, &pad, 1)) {
      imageEnd = end + 1;
    } else if (even >= appendStart) {
      end = even;
      imageEnd = end;
      truncate = true;
    } else {
      ok = false;  // the byte behind the samples stays whatever it was
      imageEnd = end + 1;
    }
  }
  if (truncate) {
    try {
      handle.stream->SetSize(imageEnd);
    } catch (...) {
      ok = false;
    }
  }
  handle.lDiskOffset = end;
  return WriteCurrentSizes(handle, imageEnd) && ok;
}

}  // namespace

FOURCC mmioStringToFOURCC(const char* text) {
  FOURCC code = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < 4; ++i) {
    if (!ended && text[i] == '\0') ended = true;
    const auto c = static_cast<uint8_t>(ended ? ' ' : text[i]);
    code |= FOURCC{c} << (8 * i);
  }
  return code;
}

HMMIO BeginWaveFile(TObject* stream, const WAVEFORMATEX* format, MMCKINFO& riffChunk,
                    MMCKINFO& dataChunk) {
  auto* target = dynamic_cast<TStream*>(stream);
  if (target == nullptr || format == nullptr) return nullptr;

  std::unique_ptr<TWaveFileHandle> handle;
  try {
    handle = std::make_unique<TWaveFileHandle>();
    handle->stream = target;
    target->Seek(0, soBeginning);
    target->SetSize(0);  // the image always starts at offset 0 and nothing old remains
  } catch (...) {
    return nullptr;
  }
  if (!WriteWaveHeader(*handle, *format, riffChunk, dataChunk)) return nullptr;

  handle->dataOffset = dataChunk.dwDataOffset;
  handle->riffOffset = riffChunk.dwDataOffset;
  handle->blockAlign = std::max<uint16_t>(format->nBlockAlign, 1);
  try {
    LiveHandles().Add(handle.get());
  } catch (...) {
    return nullptr;
  }
  return handle.release();
}

int64_t mmioWrite(HMMIO handle, const void* data, int64_t count) {
  if (handle == nullptr || count < 0 || (data == nullptr && count > 0)) return -1;
  if (!LiveHandles().Contains(handle)) return -1;
  const int64_t allowed = AppendRoom(*handle, count);
  if (allowed == 0) return 0;
  const int64_t appendStart = handle->lDiskOffset;
  const int64_t written = WriteAt(*handle, data, allowed);
  const bool settled = SettleAppend(*handle, appendStart, written, allowed);
  if (written < 0 || !settled) return -1;
  return handle->lDiskOffset - appendStart;
}

int64_t WaveAppendRoom(HMMIO handle) {
  if (handle == nullptr || !LiveHandles().Contains(handle)) return -1;
  return AppendRoom(*handle, INT64_MAX);
}

bool FinishWaveFile(HMMIO handle, MMCKINFO& riffChunk, MMCKINFO& dataChunk) {
  if (handle == nullptr || !LiveHandles().Remove(handle)) return false;
  const std::unique_ptr<TWaveFileHandle> owned(handle);
  const bool dataClosed = AscendChunk(*owned, dataChunk);
  const bool riffClosed = AscendChunk(*owned, riffChunk);
  return dataClosed && riffClosed;
}
