// SPDX-License-Identifier: GPL-3.0-or-later
// The wave-in driver layer: the calls the input device needs of a capture driver, with the
// result codes, records and message ids of the classic wave-in interface, so that the device
// logic reads the same on every backend. Backends: PulseAudio (default) and a simulated driver.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/driver/NotificationQueue.h"
#include "wave/WaveUtils.h"

using MMRESULT = uint32_t;
using HWAVEIN = uintptr_t;  // 0: no device

// Result codes.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;  // unspecified error
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;  // no driver (for PulseAudio: no server)
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // close refused: headers still queued
constexpr MMRESULT WAVERR_UNPREPARED = 34;
// Codes of our own, beyond the classic set.
constexpr MMRESULT WAVERR_DATALOST = 0x200;      // audio was dropped (no header queued, or the
                                                 // server dropped it): MM_WIM_DATALOST says how
                                                 // much and where
constexpr MMRESULT WAVERR_DEVICELOST = 0x201;    // the connection or stream failed during capture
constexpr MMRESULT WAVERR_CLOSETIMEOUT = 0x202;  // a closing device sent nothing for too long

constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

// waveInOpen flags.
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;
constexpr uint32_t CALLBACK_WINDOW = 0x00010000;

// Notification ids.
constexpr uint32_t MM_WOM_OPEN = 0x3BB;
constexpr uint32_t MM_WOM_CLOSE = 0x3BC;
constexpr uint32_t MM_WOM_DONE = 0x3BD;
constexpr uint32_t MM_WIM_OPEN = 0x3BE;
constexpr uint32_t MM_WIM_CLOSE = 0x3BF;
constexpr uint32_t MM_WIM_DATA = 0x3C0;
// Ours: an error of the driver's own during capture. WParam: the result code. LParam: 1 when
// capture has ended for good (every queued header follows through MM_WIM_DATA and the device is
// to close), 0 when capture goes on (for example WAVERR_DATALOST).
constexpr uint32_t MM_WIM_ERROR = 0x3C1;
// Ours: a stretch of audio that could not be recorded (the server dropped it, or it had nowhere
// to go), posted once the stretch is over: audio is kept again, or capture halts. WParam: how
// many bytes of audio were lost. LParam: where they belong, as the count of bytes captured since
// open before them. Each stretch is posted once.
constexpr uint32_t MM_WIM_DATALOST = 0x3C2;

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;
  uint32_t dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};
using PWaveHdr = WAVEHDR*;

// Time formats.
constexpr uint32_t TIME_MS = 0x01;
constexpr uint32_t TIME_SAMPLES = 0x02;
constexpr uint32_t TIME_BYTES = 0x04;
constexpr uint32_t TIME_SMPTE = 0x08;
constexpr uint32_t TIME_MIDI = 0x10;
constexpr uint32_t TIME_TICKS = 0x20;

struct MMTIME {
  uint32_t wType;
  union {
    uint32_t ms;
    uint32_t sample;
    uint32_t cb;
    uint32_t ticks;
    struct {
      uint8_t hour, min, sec, frame, fps, dummy;
      uint8_t pad[2];
    } smpte;
    struct {
      uint32_t songptrpos;
    } midi;
  } u;
};

// Capability bits of dwFormats, in the order of TPCMFormat 5 to 16.
constexpr uint32_t WAVE_FORMAT_1M08 = 0x001, WAVE_FORMAT_1S08 = 0x002, WAVE_FORMAT_1M16 = 0x004,
                   WAVE_FORMAT_1S16 = 0x008, WAVE_FORMAT_2M08 = 0x010, WAVE_FORMAT_2S08 = 0x020,
                   WAVE_FORMAT_2M16 = 0x040, WAVE_FORMAT_2S16 = 0x080, WAVE_FORMAT_4M08 = 0x100,
                   WAVE_FORMAT_4S08 = 0x200, WAVE_FORMAT_4M16 = 0x400, WAVE_FORMAT_4S16 = 0x800;

struct WAVEINCAPS {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[32];  // zero-terminated
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
};
static_assert(sizeof(WAVEINCAPS) == 48);

// Semantics every backend keeps:
// - waveInOpen with WAVE_FORMAT_QUERY opens nothing and answers whether the format can be
//   recorded (WAVERR_BADFORMAT when not). The open form sets *handle at once and posts
//   MM_WIM_OPEN to `callback` afterwards.
// - waveInAddBuffer puts a prepared header at the back of the queue. After waveInStart, capture
//   fills the front header; a full header comes back through MM_WIM_DATA with dwBytesRecorded.
// - waveInStop halts capture; the partly filled front header comes back with the bytes it holds;
//   empty queued headers stay queued. Nothing of the stopped interval is recorded.
// - waveInReset halts capture and gives back every queued header in order, the partly filled one
//   with its bytes, the others with 0; the position restarts at 0.
// - waveInClose is refused with WAVERR_STILLPLAYING while headers are queued; otherwise
//   MM_WIM_CLOSE follows.
// - waveInGetPosition: the audio captured since open (pauses do not count), in the time format
//   asked for when the driver supports it (TIME_MS or TIME_BYTES), else in one it chooses.
// - Audio that the server drops, or that has nowhere to go, is never lost silently: each such
//   stretch comes as MM_WIM_DATALOST with its length and place. (A backend may keep audio that
//   arrives while no header is queued until one is: that audio is not lost.)
// - A failure that ends capture (a lost server, a failed stream): MM_WIM_ERROR with the code and
//   LParam 1, then every queued header comes back; the device then closes as usual.
// - waveInAbandon forgets a handle whose close never completed: the driver stops touching the
//   headers and posts nothing more for it. Used by the device's bounded close.
class TWaveInDriver {
 public:
  virtual ~TWaveInDriver() = default;

  virtual uint32_t waveInGetNumDevs() = 0;
  virtual MMRESULT waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps, uint32_t size) = 0;
  virtual MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size) = 0;
  virtual MMRESULT waveInOpen(HWAVEIN* handle, uint32_t deviceId, const WAVEFORMATEX* format,
                              TNotificationQueue* callback, uintptr_t instance, uint32_t flags) = 0;
  virtual MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) = 0;
  virtual MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) = 0;
  virtual MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) = 0;
  virtual MMRESULT waveInStart(HWAVEIN handle) = 0;
  virtual MMRESULT waveInStop(HWAVEIN handle) = 0;
  virtual MMRESULT waveInReset(HWAVEIN handle) = 0;
  virtual MMRESULT waveInClose(HWAVEIN handle) = 0;
  virtual MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) = 0;
  virtual MMRESULT waveInAbandon(HWAVEIN handle) = 0;
};
