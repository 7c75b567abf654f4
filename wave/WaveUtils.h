// SPDX-License-Identifier: GPL-3.0-or-later
// Wave formats and WAV files: the catalogue of the twenty PCM formats and their display texts,
// the RIFF WAVE writer, and the level and time-text routines. None of these routines throws.
#pragma once

#include <cstdint>
#include <string>

#include "wave/Classes.h"

// ---- PCM format catalogue -------------------------------------------------------------------

enum TPCMFormat : uint8_t {
  nonePCM,
  Mono8Bit8000Hz,
  Stereo8bit8000Hz,
  Mono16bit8000Hz,
  Stereo16bit8000Hz,
  Mono8bit11025Hz,
  Stereo8bit11025Hz,
  Mono16bit11025Hz,
  Stereo16bit11025Hz,
  Mono8bit22050Hz,
  Stereo8bit22050Hz,
  Mono16bit22050Hz,
  Stereo16bit22050Hz,
  Mono8bit44100Hz,
  Stereo8bit44100Hz,
  Mono16bit44100Hz,
  Stereo16bit44100Hz,
  Mono8bit48000Hz,
  Stereo8bit48000Hz,
  Mono16bit48000Hz,
  Stereo16bit48000Hz
};

enum TChannelMode : uint8_t { cmMono, cmStereo };
enum TSampleRate : uint8_t { sr8000Hz, sr11025Hz, sr22050Hz, sr44100Hz, sr48000Hz };
enum TSampleSize : uint8_t { sz8Bit, sz16Bit };

constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// The wave format record: 18 bytes, packed, little-endian. cbSize counts the extra bytes that
// follow the record in memory.
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using PWaveFormatEx = WAVEFORMATEX*;

// Writes all seven fields for the values 1 to 20; leaves the record untouched for nonePCM and
// for any value outside the catalogue.
void FillPCMFormat(WAVEFORMATEX& format, TPCMFormat pcmFormat);
void BuildPCMFormat(WAVEFORMATEX& format, TChannelMode channels, TSampleRate rate,
                    TSampleSize size);
// "PCM 8.000 kHz, 16 Bit, Mono", with the regional decimal separator.
std::string DescribeWaveFormat(const WAVEFORMATEX& format);

// ---- RIFF WAVE writer -----------------------------------------------------------------------

using FOURCC = uint32_t;

// The four-character code of a text of up to four characters, filled up with blanks ("fmt" gives
// the bytes 66 6D 74 20).
FOURCC mmioStringToFOURCC(const char* text);

// Set in a chunk record's dwFlags while the chunk is created and its size not yet written.
constexpr uint32_t MMIO_DIRTY = 0x10000000;

// The largest image the 32-bit RIFF sizes can describe: the RIFF size counts everything behind
// its own field, so the image may be at most 8 + 0xFFFFFFFF bytes long.
constexpr int64_t kMaxWaveImageSize = 8 + int64_t{0xFFFFFFFF};

// A chunk record, as the caller keeps it between BeginWaveFile and FinishWaveFile.
struct MMCKINFO {
  FOURCC ckid;
  uint32_t cksize;
  FOURCC fccType;
  uint32_t dwDataOffset;
  uint32_t dwFlags;
};

struct TWaveFileHandle;  // the writer's handle on a stream
using HMMIO = TWaveFileHandle*;

// Empties the stream and writes the RIFF header, the fmt chunk and the head of the data chunk.
// Returns a handle positioned inside the data chunk, or nullptr on any failure. `stream` may be
// any object; anything that is not a TStream gives nullptr and is left alone, and so does a null
// format. The format record is read during the call only (18 + cbSize bytes).
HMMIO BeginWaveFile(TObject* stream, const WAVEFORMATEX* format, MMCKINFO& riffChunk,
                    MMCKINFO& dataChunk);
// Appends sample bytes with one unbuffered stream write at the handle's position (whatever else
// moved the stream's own position meanwhile), then keeps the image on the stream a valid WAV of
// what it holds: the pad byte behind an odd count of sample bytes is written and the RIFF and
// data sizes are brought up to date, so that the stream can be read at any moment.
// A write that comes up short is cut back to the last whole block of the format that reached the
// stream (the stream is truncated there), so that the data never ends in part of a frame and a
// later append starts on a frame; bytes that earlier appends stored are never taken back.
// Returns the bytes of this append that the image keeps, or -1 when the handle is not valid, the
// stream threw, or the image's end or sizes could not be written (its samples then stay where
// they are, and FinishWaveFile writes the sizes again). An append that would carry the image past
// what the 32-bit RIFF sizes can express is cut at that limit, at a whole number of the format's
// blocks (a short write; once there, every append returns 0).
int64_t mmioWrite(HMMIO handle, const void* data, int64_t count);
// How many more sample bytes the image can take before it reaches the size limit (whole blocks
// of the format), or -1 when the handle is not valid. Tells a short append at the limit (room 0)
// from one that the stream failed.
int64_t WaveAppendRoom(HMMIO handle);
// Closes the data and RIFF chunks (writing their sizes, and the pad byte behind an odd count of
// sample bytes) and releases the handle. Returns false when a step did not reach the stream (the
// image may then be invalid) or the handle was not valid; the handle is released either way.
// On return dataChunk.cksize holds the count of sample bytes.
bool FinishWaveFile(HMMIO handle, MMCKINFO& riffChunk, MMCKINFO& dataChunk);

// ---- Level and time helpers -----------------------------------------------------------------

// Peak of the positive half of the waveform in percent of full scale (0..100) for 8- and 16-bit
// PCM, -1 for any other sample size. `data` may be null when `length` is 0.
int32_t PeakLevel(const void* data, uint32_t length, uint16_t bitsPerSample);

enum TTimeTextFormat : uint8_t {
  tfHourMinSecHundredths,
  tfHourMinSec,
  tfMinSecHundredths,
  tfMinSec,
  tfSecHundredths,
  tfSec,
  tfAutoHundredths,
  tfAuto
};

std::string MillisecondsToText(uint32_t milliseconds, TTimeTextFormat format);
