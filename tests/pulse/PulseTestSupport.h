// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the tests that record from the private PulseAudio server: driving the rig, playing
// tones in the background, and looking at the recorded signal.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "wave/WaveUtils.h"

namespace pulsetest {

inline std::string RigScript() { return TIRSOLET_PULSE_RIG; }
inline std::string RuntimeDir() { return TIRSOLET_PULSE_RUNTIME_DIR; }

// Runs "pulse-rig.sh COMMAND DIR ARGS"; true when it succeeded.
inline bool Rig(const std::string& command, const std::string& args = "") {
  std::string line = "'" + RigScript() + "' " + command + " '" + RuntimeDir() + "' " + args;
  return std::system(line.c_str()) == 0;
}

// Plays a sine into the server's sink from a thread of its own; waits for it on destruction.
class TBackgroundTone {
 public:
  TBackgroundTone(double hz, double seconds, double volume = 0.5)
      : FThread([=] {
          Rig("tone",
              std::to_string(hz) + " " + std::to_string(seconds) + " " + std::to_string(volume));
        }) {}
  ~TBackgroundTone() { FThread.join(); }

 private:
  std::thread FThread;
};

inline WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

// The first channel of PCM bytes as samples in -1..1.
inline std::vector<double> FirstChannel(const std::vector<uint8_t>& bytes,
                                        const WAVEFORMATEX& format) {
  std::vector<double> samples;
  for (size_t at = 0; at + format.nBlockAlign <= bytes.size(); at += format.nBlockAlign) {
    if (format.wBitsPerSample == 8) {
      samples.push_back((bytes[at] - 128) / 128.0);
    } else {
      auto value = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
      samples.push_back(value / 32768.0);
    }
  }
  return samples;
}

// Power of one frequency in the samples (Goertzel's recurrence).
inline double Power(const std::vector<double>& samples, double rate, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double previous = 0.0, beforePrevious = 0.0;
  for (double sample : samples) {
    double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  return previous * previous + beforePrevious * beforePrevious -
         coefficient * previous * beforePrevious;
}

// The strongest frequency between 50 Hz and the lower of 4 kHz and Nyquist: a coarse scan in
// 10 Hz steps, then 1 Hz steps around the best.
inline double DominantFrequency(const std::vector<double>& samples, double rate) {
  auto best = [&](double from, double to, double step) {
    double bestHz = from, bestPower = -1.0;
    for (double hz = from; hz <= to; hz += step) {
      double power = Power(samples, rate, hz);
      if (power > bestPower) bestPower = power, bestHz = hz;
    }
    return bestHz;
  };
  double coarse = best(50.0, std::min(4000.0, rate / 2 - 10.0), 10.0);
  return best(coarse - 10.0, coarse + 10.0, 1.0);
}

inline double Peak(const std::vector<double>& samples) {
  double peak = 0.0;
  for (double sample : samples) peak = std::max(peak, std::fabs(sample));
  return peak;
}

// The samples from `from` to `to` seconds.
inline std::vector<double> Slice(const std::vector<double>& samples, double rate, double from,
                                 double to) {
  size_t begin = std::min(samples.size(), static_cast<size_t>(from * rate));
  size_t end = std::min(samples.size(), static_cast<size_t>(to * rate));
  return {samples.begin() + begin, samples.begin() + end};
}

}  // namespace pulsetest
