// SPDX-License-Identifier: GPL-3.0-or-later
// The capture core alone, as the side-by-side benchmarks run it beside arecord: one recording
// with the stock recorder from the default driver's default device into a file, its events
// dispatched from a loop over the device's queue as the application's event loop does.
//
//   tirsolet_core_recorder FILE SECONDS
//
// Records Stereo16bit48000Hz for SECONDS of wall time, then stops and exits: 0 when the
// recording started and stopped cleanly, 1 otherwise (the reason on standard error).
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "capture/WaveRecorders.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  if (seconds <= 0) {
    std::fprintf(stderr, "%s: SECONDS must be a positive number, not '%s'\n", argv[0], argv[2]);
    return 2;
  }
  try {
    TStockAudioRecorder recorder;
    recorder.SetPCMFormat(Stereo16bit48000Hz);
    bool failed = false;
    recorder.OnError = [&](TObject*) {
      failed = true;
      std::fprintf(stderr, "%s: %s\n", argv[0], recorder.LastErrorText().c_str());
    };
    using TClock = std::chrono::steady_clock;
    const auto until = TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                           std::chrono::duration<double>(seconds));
    if (!recorder.StartFileRecording(argv[1])) return 1;
    TNotificationQueue& queue = recorder.CallbackQueue();
    for (auto now = TClock::now(); now < until && !failed; now = TClock::now()) {
      pollfd wake{queue.WakeFd(), POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      if (poll(&wake, 1, static_cast<int>(left)) > 0) queue.DispatchPending();
    }
    return recorder.StopRecording() && !failed ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
