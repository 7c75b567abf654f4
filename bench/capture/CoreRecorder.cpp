// SPDX-License-Identifier: GPL-3.0-or-later
// The capture core alone, as the side-by-side benchmarks run it beside arecord: one recording
// with the stock recorder from the default driver's default device into a file, its events
// dispatched from a loop over the device's queue as the application's event loop does.
//
//   tirsolet_core_recorder FILE SECONDS [FORMAT [FLUSH_MS]]
//
// Records FORMAT (a name of the PCM catalogue, Stereo16bit48000Hz when left out) for SECONDS of
// wall time from the moment capture starts (the device's activation; opening the device comes
// before it and is not counted), then stops and exits: 0 when the recording started and stopped
// cleanly, 1 otherwise (the reason on standard error). It prints on standard output how long the
// device took to open, how long capture ran before the stop and how long the stop took (with
// the file's last flush to the disk):
//
//   opened in N ms; captured M ms up to the stop; stopped in S ms
//
// FLUSH_MS is the interval of the flushes to the disk while recording (default 1000; 0: none),
// for measuring what they cost.
//
// The Windows build has it too, recording through winmm.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "capture/WaveRecorders.h"
#include "platform/WaitHandle.h"

namespace {

// The catalogue's names, in the order of TPCMFormat from Mono8Bit8000Hz on.
const char* const kFormatNames[] = {
    "Mono8Bit8000Hz",  "Stereo8bit8000Hz",  "Mono16bit8000Hz",  "Stereo16bit8000Hz",
    "Mono8bit11025Hz", "Stereo8bit11025Hz", "Mono16bit11025Hz", "Stereo16bit11025Hz",
    "Mono8bit22050Hz", "Stereo8bit22050Hz", "Mono16bit22050Hz", "Stereo16bit22050Hz",
    "Mono8bit44100Hz", "Stereo8bit44100Hz", "Mono16bit44100Hz", "Stereo16bit44100Hz",
    "Mono8bit48000Hz", "Stereo8bit48000Hz", "Mono16bit48000Hz", "Stereo16bit48000Hz"};

TPCMFormat FormatNamed(const char* name) {
  for (size_t i = 0; i < std::size(kFormatNames); ++i) {
    if (std::strcmp(name, kFormatNames[i]) == 0) return static_cast<TPCMFormat>(i + 1);
  }
  return nonePCM;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s FILE SECONDS [FORMAT [FLUSH_MS]]\n", argv[0]);
    return 2;
  }
  const TPCMFormat format = argc >= 4 ? FormatNamed(argv[3]) : Stereo16bit48000Hz;
  if (format == nonePCM) {
    std::fprintf(stderr, "%s: FORMAT must be a name such as Mono8bit11025Hz, not '%s'\n", argv[0],
                 argv[3]);
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  if (seconds <= 0) {
    std::fprintf(stderr, "%s: SECONDS must be a positive number, not '%s'\n", argv[0], argv[2]);
    return 2;
  }
  char* end = nullptr;
  const long flushMs = argc == 5 ? std::strtol(argv[4], &end, 10) : 1000;
  if (argc == 5 && (*end != '\0' || end == argv[4] || flushMs < 0)) {
    std::fprintf(stderr, "%s: FLUSH_MS must be a whole number of milliseconds, not '%s'\n", argv[0],
                 argv[4]);
    return 2;
  }
  try {
    TStockAudioRecorder recorder;
    recorder.SetPCMFormat(format);
    recorder.SetFlushInterval(std::chrono::milliseconds(flushMs));
    bool failed = false;
    recorder.OnError = [&](TObject*) {
      failed = true;
      std::fprintf(stderr, "%s: %s\n", argv[0], recorder.LastErrorText().c_str());
    };
    using TClock = std::chrono::steady_clock;
    const auto asked =
        std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
    std::optional<TClock::time_point> capturing;
    recorder.OnActivate = [&](TObject*) { capturing = TClock::now(); };
    const auto opening = TClock::now();
    if (!recorder.StartFileRecording(argv[1])) return 1;
    const auto opened = TClock::now();
    // Capture starts when the device's activation comes through its queue; a device that never
    // activates is a failure, after a bound far beyond any real device's opening.
    const auto give_up = opened + std::chrono::seconds(10);
    TNotificationQueue& queue = recorder.CallbackQueue();
    for (auto now = TClock::now(); !failed; now = TClock::now()) {
      const auto until = capturing ? *capturing + asked : give_up;
      if (now >= until) break;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      if (tirsolet::platform::WaitForHandle(queue.WakeFd(), static_cast<int>(left))) {
        queue.DispatchPending();
      }
    }
    const auto stopping = TClock::now();
    const bool stopped = recorder.StopRecording();
    const auto ended = TClock::now();
    if (!capturing && !failed) {
      std::fprintf(stderr, "%s: the device did not start capturing within 10 s\n", argv[0]);
      return 1;
    }
    if (capturing) {
      using std::chrono::milliseconds;
      const auto ms = [](TClock::duration span) {
        return static_cast<long long>(std::chrono::duration_cast<milliseconds>(span).count());
      };
      std::printf("opened in %lld ms; captured %lld ms up to the stop; stopped in %lld ms\n",
                  ms(opened - opening), ms(stopping - *capturing), ms(ended - stopping));
    }
    return stopped && !failed ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
