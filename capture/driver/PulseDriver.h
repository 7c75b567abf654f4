// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio backend of the wave-in driver: one record stream per open handle, from the
// server's default source, read by a capture thread of its own (see PulseCapture.h).
#pragma once

#include <memory>

#include "capture/driver/PulseCapture.h"

class TPulseWaveInDriver : public TQueuedWaveInDriver {
 public:
  explicit TPulseWaveInDriver(TPulseOptions options = {});
  ~TPulseWaveInDriver() override;

  // Whether a format can be recorded: PCM, 8 or 16 bits, a channel count and rate the server
  // handles, and block and byte rates that agree with them.
  static bool Records(const WAVEFORMATEX& format);

 protected:
  uint32_t CountDevices() override;
  MMRESULT DescribeDevice(WAVEINCAPS& caps) override;
  const char* ResultText(MMRESULT code) override;
  bool CanRecord(const WAVEFORMATEX& format) override { return Records(format); }
  std::shared_ptr<TCaptureStream> OpenStream(HWAVEIN handle, const WAVEFORMATEX& format,
                                             TNotificationQueue* callback,
                                             MMRESULT& result) override;
  // The one asked for, when it is TIME_MS, TIME_SAMPLES or TIME_BYTES; else TIME_BYTES.
  uint32_t PositionType(uint32_t asked) override;

 private:
  const TPulseOptions FOptions;
};
