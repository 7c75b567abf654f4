// SPDX-License-Identifier: GPL-3.0-or-later
// Looks at a recording of tone steps (tests/rigs/pulse-rig.sh tones): how long it is, and whether
// every step is there, whole and in order.
//
//   tone_steps FILE STEP_MS TOLERANCE_MS HZ...
//
// Prints "seconds S" and "steps N"; then "ok", or what is wrong, with exit status 1. Exit status
// 2 when the file is no readable WAV file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tones.h"
#include "WaveImage.h"

int main(int argc, char* argv[]) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: tone_steps FILE STEP_MS TOLERANCE_MS HZ HZ...\n");
    return 2;
  }
  const WaveImage image = ReadWaveFile(argv[1]);
  if (!image.Valid || image.Format.nBlockAlign == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.Valid ? "no format" : image.Problem.c_str());
    return 2;
  }
  const double stepMs = std::atof(argv[2]);
  const double toleranceMs = std::atof(argv[3]);
  std::vector<double> cycle;
  for (int i = 4; i < argc; ++i) cycle.push_back(std::atof(argv[i]));
  const std::vector<double> samples = FirstChannel(image.Data, image.Format);
  const double rate = image.Format.nSamplesPerSec;
  const std::vector<TToneRun> runs = ToneRuns(TonesPer10Ms(samples, rate, cycle));
  std::printf("seconds %.3f\nsteps %zu\n", samples.size() / rate, runs.size());
  const std::string problem = CheckSteps(runs, cycle, stepMs, toleranceMs);
  if (!problem.empty()) {
    std::printf("%s\n", problem.c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
