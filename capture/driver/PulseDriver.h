// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio backend of the wave-in driver: one record stream per open handle, from the
// server's default source, read by a capture thread of its own (see PulseCapture.h).
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "capture/driver/PulseCapture.h"
#include "capture/driver/WaveInDriver.h"

class TPulseWaveInDriver : public TWaveInDriver {
 public:
  explicit TPulseWaveInDriver(TPulseOptions options = {});
  ~TPulseWaveInDriver() override;

  uint32_t waveInGetNumDevs() override;
  MMRESULT waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps, uint32_t size) override;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size) override;
  MMRESULT waveInOpen(HWAVEIN* handle, uint32_t deviceId, const WAVEFORMATEX* format,
                      TNotificationQueue* callback, uintptr_t instance, uint32_t flags) override;
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) override;
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) override;
  MMRESULT waveInStart(HWAVEIN handle) override;
  MMRESULT waveInStop(HWAVEIN handle) override;
  MMRESULT waveInReset(HWAVEIN handle) override;
  MMRESULT waveInClose(HWAVEIN handle) override;
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) override;
  MMRESULT waveInAbandon(HWAVEIN handle) override;

  // Whether a format can be recorded: PCM, 8 or 16 bits, a channel count and rate the server
  // handles, and block and byte rates that agree with them.
  static bool CanRecord(const WAVEFORMATEX& format);

 private:
  std::shared_ptr<TPulseCapture> Find(HWAVEIN handle);
  static bool IsOurDevice(uint32_t deviceId) { return deviceId == 0 || deviceId == WAVE_MAPPER; }

  const TPulseOptions FOptions;
  std::mutex FLock;
  std::map<HWAVEIN, std::shared_ptr<TPulseCapture>> FCaptures;
  HWAVEIN FNextHandle = 1;
};
