// SPDX-License-Identifier: GPL-3.0-or-later
#include "Noise.h"

#include <algorithm>

// Makes repeatable stereo noise from a fixed seed and finds a stretch of a recording in it by the
// least sum of squared differences.
std::vector<int16_t> SeededNoise(size_t frames) {
  std::vector<int16_t> samples(2 * frames);
  uint32_t state = 12345;
  for (int16_t& sample : samples) {
    state = state * 1664525u + 1013904223u;
    // Takes the upper half of the state, as the low bits of such a generator repeat quickly;
    // halving leaves -16384 to 16383.
    sample = static_cast<int16_t>(static_cast<int16_t>(state >> 16) / 2);
  }
  return samples;
}

std::optional<size_t> LocateInNoise(const std::vector<int16_t>& recorded, size_t from,
                                    size_t frames, const std::vector<int16_t>& reference, size_t lo,
                                    size_t hi) {
  if (from + frames > recorded.size() / 2) return std::nullopt;
  // The inner min stops the unsigned subtraction from wrapping when the reference is shorter than
  // the stretch.
  hi = std::min(hi, reference.size() / 2 - std::min(reference.size() / 2, frames));
  double energy = 0.0;
  for (size_t i = 2 * from; i < 2 * (from + frames); ++i)
    energy += double(recorded[i]) * recorded[i];
  double best = -1.0;
  size_t bestAt = 0;
  for (size_t at = lo; at < hi; ++at) {
    double error = 0.0;
    // Gives up on a place once it is no better than the best so far.
    for (size_t i = 0; i < 2 * frames && (best < 0 || error < best); ++i) {
      const double d = double(recorded[2 * from + i]) - reference[2 * at + i];
      error += d * d;
    }
    if (best < 0 || error < best) best = error, bestAt = at;
  }
  if (best < 0 || best > 0.001 * energy) return std::nullopt;
  return bestAt;
}
