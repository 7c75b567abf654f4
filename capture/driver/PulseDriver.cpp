// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/PulseDriver.h"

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

}  // namespace

TPulseWaveInDriver::TPulseWaveInDriver(TPulseOptions options) : FOptions(std::move(options)) {}

// The base class's destructor abandons nothing itself, so the streams still open are let go here,
// while this class is still whole.
TPulseWaveInDriver::~TPulseWaveInDriver() { CloseAll(); }

// Checks that the fields agree with each other, not just their ranges. For 44100 Hz, stereo, 16
// bits, nBlockAlign must be 2 * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400.
bool TPulseWaveInDriver::Records(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nChannels < 1 || format.nChannels > PA_CHANNELS_MAX) return false;
  if (format.nSamplesPerSec < 1 || format.nSamplesPerSec > PA_RATE_MAX) return false;
  const uint32_t blockAlign = format.nChannels * format.wBitsPerSample / 8;
  return format.nBlockAlign == blockAlign &&
         format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

// Each call opens a connection of its own, so the answer follows a server that starts or stops, at
// the price of a wait when it does not answer. The count is 1 at most, since only the default
// source is offered.
uint32_t TPulseWaveInDriver::CountDevices() {
  TPulseSourceInfo info;
  return QueryDefaultSource(FOptions.ConnectTimeout, info) == MMSYSERR_NOERROR ? 1 : 0;
}

MMRESULT TPulseWaveInDriver::DescribeDevice(WAVEINCAPS& caps) {
  TPulseSourceInfo info;
  // On failure caps is left as it was.
  MMRESULT result = QueryDefaultSource(FOptions.ConnectTimeout, info);
  if (result != MMSYSERR_NOERROR) return result;
  caps.vDriverVersion = info.ServerVersion;
  CopyCutToFit(info.Description, caps.szPname, sizeof caps.szPname);
  // The server converts every rate and channel count, so every classic format can be recorded.
  caps.dwFormats = 0xFFF;
  caps.wChannels = 2;
  return MMSYSERR_NOERROR;
}

const char* TPulseWaveInDriver::ResultText(MMRESULT code) { return PulseResultText(code); }

std::shared_ptr<TCaptureStream> TPulseWaveInDriver::OpenStream(HWAVEIN handle,
                                                               const WAVEFORMATEX& format,
                                                               TNotificationQueue* callback,
                                                               MMRESULT& result) {
  auto capture = std::make_shared<TPulseCapture>(handle, format, callback, FOptions);
  result = capture->Open();
  // After a failed Open the last reference goes here, and the capture's destructor releases what
  // had been set up; result carries the reason.
  return result == MMSYSERR_NOERROR ? capture : nullptr;
}

// The base class could also describe SMPTE time and ticks, but those requests become TIME_BYTES
// here, so a caller has to read wType in the answer.
uint32_t TPulseWaveInDriver::PositionType(uint32_t asked) {
  return asked == TIME_MS || asked == TIME_SAMPLES ? asked : TIME_BYTES;
}
