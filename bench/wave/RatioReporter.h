// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the registered benchmarks and then prints, for each pair (ours, reference), the ratio of
// their throughputs: reference time per iteration / our time per iteration. Compute-bound pairs
// compare CPU time (less disturbed by other processes on a shared machine); pairs that wait on
// the system compare wall-clock time.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct BenchPair {
  std::string label;
  std::string ours;  // benchmark names, as printed
  std::string reference;
  double goal;             // the ratio we aim for (printed, never enforced)
  bool wallClock = false;  // compare wall-clock time rather than CPU time
};

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchPair>& pairs);
