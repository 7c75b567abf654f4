// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

// Turns recorded bytes into a verdict on the tones in them. FirstChannel gives samples,
// TonesPer10Ms names one tone or none per window with the help of Power and Peak, ToneRuns joins
// equal windows into runs, and CheckSteps compares the runs with the expected cycle. Frequencies
// are compared exactly along the way, which works because they are copied from the candidates and
// never computed; the cycle must hold the same values.
std::vector<double> FirstChannel(const std::vector<uint8_t>& bytes, const WAVEFORMATEX& format) {
  std::vector<double> samples;
  if (format.nBlockAlign == 0) return samples;
  for (size_t at = 0; at + format.nBlockAlign <= bytes.size(); at += format.nBlockAlign) {
    if (format.wBitsPerSample == 8) {
      // 8-bit samples are unsigned around 128; the other branch reads two bytes, low one first, as
      // a signed sample.
      samples.push_back((bytes[at] - 128) / 128.0);
    } else {
      auto value = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
      samples.push_back(value / 32768.0);
    }
  }
  return samples;
}

double Power(const std::vector<double>& samples, double rate, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
  double previous = 0.0, beforePrevious = 0.0;
  for (double sample : samples) {
    double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  // The last two states give the squared magnitude without the phase, so it does not matter where
  // in its wave a tone starts.
  return previous * previous + beforePrevious * beforePrevious -
         coefficient * previous * beforePrevious;
}

double Peak(const std::vector<double>& samples) {
  double peak = 0.0;
  for (double sample : samples) peak = std::max(peak, std::fabs(sample));
  return peak;
}

std::vector<double> TonesPer10Ms(const std::vector<double>& samples, double rate,
                                 const std::vector<double>& candidates) {
  std::vector<double> tones;
  // At 8000 Hz a window is 80 samples. A fraction is dropped, and so are samples after the last
  // whole window.
  const size_t window = static_cast<size_t>(rate / 100);
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    std::vector<double> part(samples.begin() + at, samples.begin() + at + window);
    double loudest = 0.0, power = -1.0, energy = 0.0;
    for (double sample : part) energy += sample * sample;
    for (double hz : candidates) {
      double p = Power(part, rate, hz);
      if (p > power) power = p, loudest = hz;
    }
    // A pure tone gives a power of its energy times half the window's length.
    const bool pure = power >= 0.5 * energy * window / 2;
    // For a sine of amplitude 1 in 80 samples the energy is 40 and the full power 40 * 40 = 1600,
    // so 800 is enough to count as pure.
    tones.push_back(Peak(part) < 0.05 || !pure ? 0.0 : loudest);
  }
  return tones;
}

std::vector<TToneRun> ToneRuns(const std::vector<double>& tonesPer10Ms) {
  constexpr size_t kBridged = 3;  // windows of none that a run spans
  std::vector<TToneRun> runs;
  size_t lastHeard = 0;
  for (size_t i = 0; i < tonesPer10Ms.size(); ++i) {
    const double hz = tonesPer10Ms[i];
    if (hz == 0.0) continue;
    // With the tone last heard in window 5, window 9 still extends the run, as three silent ones
    // lie between. A run begun at window 5 is then 100 - 50 = 50 ms long.
    if (!runs.empty() && runs.back().Hz == hz && i - lastHeard <= kBridged + 1) {
      runs.back().LengthMs = 10.0 * static_cast<double>(i + 1) - runs.back().StartMs;
    } else {
      runs.push_back({hz, 10.0 * static_cast<double>(i), 10.0});
    }
    lastHeard = i;
  }
  return runs;
}

std::string CheckSteps(const std::vector<TToneRun>& runs, const std::vector<double>& cycle,
                       double stepMs, double toleranceMs) {
  char text[160];
  // The first and last runs may be cut, so fewer than three hold no step that is surely whole.
  if (runs.size() < 3) {
    std::snprintf(text, sizeof text, "only %zu tones heard", runs.size());
    return text;
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const TToneRun& run = runs[i];
    const auto at = std::find(cycle.begin(), cycle.end(), run.Hz);
    if (at == cycle.end()) {
      std::snprintf(text, sizeof text, "%.0f Hz at %.0f ms is no step", run.Hz, run.StartMs);
      return text;
    }
    if (i > 0) {
      // Always found, since the round before checked that run. The search takes the first match,
      // so a frequency may stand only once in the cycle.
      const auto previous = std::find(cycle.begin(), cycle.end(), runs[i - 1].Hz);
      const auto expected =
          std::next(previous) == cycle.end() ? cycle.begin() : std::next(previous);
      if (*expected != run.Hz) {
        std::snprintf(text, sizeof text, "%.0f Hz follows %.0f Hz at %.0f ms (%.0f Hz expected)",
                      run.Hz, runs[i - 1].Hz, run.StartMs, *expected);
        return text;
      }
    }
    // A cut run may be too short but still not too long.
    const bool cut = i == 0 || i + 1 == runs.size();
    if (run.LengthMs > stepMs + toleranceMs || (!cut && run.LengthMs < stepMs - toleranceMs)) {
      std::snprintf(text, sizeof text, "%.0f Hz at %.0f ms lasts %.0f ms (%.0f expected)", run.Hz,
                    run.StartMs, run.LengthMs, stepMs);
      return text;
    }
  }
  return "";
}
