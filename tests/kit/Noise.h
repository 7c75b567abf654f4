// SPDX-License-Identifier: GPL-3.0-or-later
// Seeded white noise, for tests and benchmarks that play it and find where a recording of it
// lies: any 20 ms of it occur at exactly one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// `frames` frames of stereo 16-bit noise at half of full scale, interleaved; always the same.
std::vector<int16_t> SeededNoise(size_t frames);

// Where `frames` stereo frames of `recorded`, from frame `from` on, occur in `reference`,
// searching reference frames [lo, hi): the reference frame that matches `from`, when the match
// is close (what differs carries under 0.1 % of the energy).
std::optional<size_t> LocateInNoise(const std::vector<int16_t>& recorded, size_t from,
                                    size_t frames, const std::vector<int16_t>& reference, size_t lo,
                                    size_t hi);
