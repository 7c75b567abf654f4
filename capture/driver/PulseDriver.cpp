// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/PulseDriver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "capture/driver/PulseSourceInfo.h"
#include "capture/driver/ResultTexts.h"

namespace {

// The texts that say more on PulseAudio than the generic ones (ResultTexts.h).
const char* PulseResultText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_ERROR:
      return "The audio server could not start the recording.";
    case MMSYSERR_NODRIVER:
      return "No audio server is running.";
    case WAVERR_DEVICELOST:
      return "The connection to the audio server was lost; recording has stopped.";
    default:
      return nullptr;
  }
}

bool ValidHeader(const WAVEHDR* header, uint32_t size) {
  return header != nullptr && size >= sizeof(WAVEHDR);
}

}  // namespace

TPulseWaveInDriver::TPulseWaveInDriver(TPulseOptions options) : FOptions(std::move(options)) {}

TPulseWaveInDriver::~TPulseWaveInDriver() {
  std::lock_guard<std::mutex> guard(FLock);
  for (auto& [handle, capture] : FCaptures) capture->Abandon();
}

bool TPulseWaveInDriver::CanRecord(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nChannels < 1 || format.nChannels > PA_CHANNELS_MAX) return false;
  if (format.nSamplesPerSec < 1 || format.nSamplesPerSec > PA_RATE_MAX) return false;
  const uint32_t blockAlign = format.nChannels * format.wBitsPerSample / 8;
  return format.nBlockAlign == blockAlign &&
         format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

uint32_t TPulseWaveInDriver::waveInGetNumDevs() {
  TPulseSourceInfo info;
  return QueryDefaultSource(FOptions.ConnectTimeout, info) == MMSYSERR_NOERROR ? 1 : 0;
}

MMRESULT TPulseWaveInDriver::waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps, uint32_t size) {
  if (caps == nullptr || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  if (!IsOurDevice(deviceId)) return MMSYSERR_BADDEVICEID;
  TPulseSourceInfo info;
  MMRESULT result = QueryDefaultSource(FOptions.ConnectTimeout, info);
  if (result != MMSYSERR_NOERROR) return result;
  std::memset(caps, 0, sizeof(WAVEINCAPS));
  caps->vDriverVersion = info.ServerVersion;
  CopyCutToFit(info.Description, caps->szPname, sizeof caps->szPname);
  // The server converts every rate and channel count, so every classic format can be recorded.
  caps->dwFormats = 0xFFF;
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveInDriver::waveInGetErrorText(MMRESULT code, char* text, uint32_t size) {
  return CopyResultText(code, PulseResultText(code), text, size);
}

MMRESULT TPulseWaveInDriver::waveInOpen(HWAVEIN* handle, uint32_t deviceId,
                                        const WAVEFORMATEX* format, TNotificationQueue* callback,
                                        uintptr_t, uint32_t flags) {
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  if (!IsOurDevice(deviceId)) return MMSYSERR_BADDEVICEID;
  if (!CanRecord(*format)) return WAVERR_BADFORMAT;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (handle == nullptr) return MMSYSERR_INVALPARAM;

  HWAVEIN newHandle;
  {
    std::lock_guard<std::mutex> guard(FLock);
    newHandle = FNextHandle++;
  }
  auto capture = std::make_shared<TPulseCapture>(newHandle, *format, callback, FOptions);
  MMRESULT result = capture->Open();
  if (result != MMSYSERR_NOERROR) return result;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FCaptures.emplace(newHandle, std::move(capture));
  }
  *handle = newHandle;
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveInDriver::waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, size) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveInDriver::waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, size)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveInDriver::waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  auto capture = Find(handle);
  if (!capture) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, size) || header->lpData == nullptr || header->dwBufferLength == 0) {
    return MMSYSERR_INVALPARAM;
  }
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  return capture->AddBuffer(header);
}

MMRESULT TPulseWaveInDriver::waveInStart(HWAVEIN handle) {
  auto capture = Find(handle);
  return capture ? capture->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT TPulseWaveInDriver::waveInStop(HWAVEIN handle) {
  auto capture = Find(handle);
  return capture ? capture->Stop() : MMSYSERR_INVALHANDLE;
}

MMRESULT TPulseWaveInDriver::waveInReset(HWAVEIN handle) {
  auto capture = Find(handle);
  return capture ? capture->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT TPulseWaveInDriver::waveInClose(HWAVEIN handle) {
  auto capture = Find(handle);
  if (!capture) return MMSYSERR_INVALHANDLE;
  MMRESULT result = capture->Close();
  if (result == MMSYSERR_NOERROR) {
    std::lock_guard<std::mutex> guard(FLock);
    FCaptures.erase(handle);
  }
  return result;
}

MMRESULT TPulseWaveInDriver::waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) {
  auto capture = Find(handle);
  if (!capture) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  return capture->GetPosition(time);
}

MMRESULT TPulseWaveInDriver::waveInAbandon(HWAVEIN handle) {
  std::shared_ptr<TPulseCapture> capture;
  {
    std::lock_guard<std::mutex> guard(FLock);
    auto found = FCaptures.find(handle);
    if (found == FCaptures.end()) return MMSYSERR_INVALHANDLE;
    capture = std::move(found->second);
    FCaptures.erase(found);
  }
  capture->Abandon();
  return MMSYSERR_NOERROR;
}

std::shared_ptr<TPulseCapture> TPulseWaveInDriver::Find(HWAVEIN handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto found = FCaptures.find(handle);
  return found == FCaptures.end() ? nullptr : found->second;
}
