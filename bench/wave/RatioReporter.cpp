// SPDX-License-Identifier: GPL-3.0-or-later
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace {

// The console report, plus the time per iteration of every run, by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // The override replaces the console output, so the base class must still be called to print
    // it.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Leaves out aggregate rows such as mean and median. Repetitions share one name, so the last
      // one's times stay.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // Both times are per iteration in the run's own time unit, so the two benchmarks of a pair
        // must use the same unit.
        FTimes[run.benchmark_name()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
      }
    }
  }
  struct Times {
    double cpu;
    double wall;
  };
  const std::map<std::string, Times>& AllTimes() const { return FTimes; }

 private:
  std::map<std::string, Times> FTimes;
};

}  // namespace

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchPair>& pairs) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so anything left is an error and nothing is run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& times = reporter.AllTimes();
  std::printf("\n");
  for (const BenchPair& pair : pairs) {
    const auto ours = times.find(pair.ours);
    const auto reference = times.find(pair.reference);
    // A pair is skipped when either half has no time, for instance when a filter on the command
    // line left it out.
    if (ours == times.end() || reference == times.end()) continue;
    const double ourTime = pair.wallClock ? ours->second.wall : ours->second.cpu;
    const double referenceTime = pair.wallClock ? reference->second.wall : reference->second.cpu;
    // Guards the division below: 200 for the reference against 100 for ours prints 2.000.
    if (ourTime <= 0) continue;
    std::printf("%-40s ratio %.3f (%s time; goal >= %.2f)\n", pair.label.c_str(),
                referenceTime / ourTime, pair.wallClock ? "wall-clock" : "CPU", pair.goal);
  }
  return 0;
}
