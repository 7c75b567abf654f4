// SPDX-License-Identifier: GPL-3.0-or-later
// A player of the test kit's seeded noise (Noise.h) into the server's default sink, in this
// process, that tells which of its frames is being heard: the known source of the tests that
// check where a recording begins and ends. It plays at the sink's own rate, stereo 16 bit, with
// a latency of its choice (0: the client library's default, which lets a null sink render in
// large blocks).
#pragma once

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "Noise.h"

namespace pulsetest {

class TNoisePlayer {
 public:
  TNoisePlayer(uint32_t rate, uint32_t latencyMs, double seconds)
      : FNoise(SeededNoise(static_cast<size_t>(rate * seconds))) {
    FLoop = pa_threaded_mainloop_new();
    if (FLoop == nullptr || pa_threaded_mainloop_start(FLoop) < 0) return;
    pa_threaded_mainloop_lock(FLoop);
    FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "tirsolet-test-player");
    pa_context_set_state_callback(FContext, &TNoisePlayer::Signal, this);
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        WaitLocked([this] { return pa_context_get_state(FContext) == PA_CONTEXT_READY; })) {
      const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
      FStream = pa_stream_new(FContext, "noise", &spec, nullptr);
      pa_stream_set_state_callback(FStream, &TNoisePlayer::Signal, this);
      pa_stream_set_write_callback(FStream, &TNoisePlayer::Writable, this);
      pa_buffer_attr attributes{};
      attributes.maxlength = attributes.prebuf = attributes.minreq = attributes.fragsize =
          static_cast<uint32_t>(-1);
      attributes.tlength = latencyMs != 0
                               ? static_cast<uint32_t>(pa_usec_to_bytes(latencyMs * 1000ull, &spec))
                               : static_cast<uint32_t>(-1);
      const auto flags = latencyMs != 0 ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_NOFLAGS;
      FReady =
          pa_stream_connect_playback(FStream, nullptr, &attributes, flags, nullptr, nullptr) >= 0 &&
          WaitLocked([this] { return pa_stream_get_state(FStream) == PA_STREAM_READY; });
    }
    pa_threaded_mainloop_unlock(FLoop);
  }
  ~TNoisePlayer() {
    if (FLoop == nullptr) return;
    pa_threaded_mainloop_stop(FLoop);
    if (FStream != nullptr) {
      pa_stream_disconnect(FStream);
      pa_stream_unref(FStream);
    }
    if (FContext != nullptr) {
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
    }
    pa_threaded_mainloop_free(FLoop);
  }
  TNoisePlayer(const TNoisePlayer&) = delete;
  TNoisePlayer& operator=(const TNoisePlayer&) = delete;

  bool Ready() const { return FReady; }
  const std::vector<int16_t>& Noise() const { return FNoise; }

  // The frame of the noise being heard now, as the server's timing tells it (asked afresh).
  std::optional<int64_t> HeardFrame() {
    if (!FReady) return std::nullopt;
    pa_threaded_mainloop_lock(FLoop);
    std::optional<int64_t> frame;
    pa_operation* operation = pa_stream_update_timing_info(FStream, &TNoisePlayer::Done, this);
    if (operation != nullptr) {
      if (WaitLocked([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; })) {
        pa_usec_t usec = 0;
        if (pa_stream_get_time(FStream, &usec) == 0) {
          frame = static_cast<int64_t>(usec * pa_stream_get_sample_spec(FStream)->rate / 1000000);
        }
      }
      pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(FLoop);
    return frame;
  }

 private:
  static void Signal(pa_context*, void* self) { Wake(self); }
  static void Signal(pa_stream*, void* self) { Wake(self); }
  static void Done(pa_stream*, int, void* self) { Wake(self); }
  static void Wake(void* self) {
    pa_threaded_mainloop_signal(static_cast<TNoisePlayer*>(self)->FLoop, 0);
  }
  static void Writable(pa_stream* stream, size_t bytes, void* self) {
    auto* player = static_cast<TNoisePlayer*>(self);
    const size_t total = player->FNoise.size() * sizeof(int16_t);
    bytes = std::min(bytes, total - player->FWritten);
    if (bytes == 0) return;
    pa_stream_write(stream, reinterpret_cast<const char*>(player->FNoise.data()) + player->FWritten,
                    bytes, nullptr, 0, PA_SEEK_RELATIVE);
    player->FWritten += bytes;
  }
  // With the loop locked: waits for `done`, for ten seconds at most.
  template <typename TDone>
  bool WaitLocked(TDone done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (FContext != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext))) return false;
      pa_threaded_mainloop_wait(FLoop);
    }
    return true;
  }

  const std::vector<int16_t> FNoise;
  pa_threaded_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
  pa_stream* FStream = nullptr;
  bool FReady = false;
  size_t FWritten = 0;
};

}  // namespace pulsetest
