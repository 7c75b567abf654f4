// SPDX-License-Identifier: GPL-3.0-or-later
// Side-by-side capture from one PulseAudio source: our recorder (the core, no Qt) against
// arecord (through the ALSA pulse plugin), each recording the same sine for the same time in
// Stereo16bit48000Hz, on two rigs:
//   20ms   the sine is played with `paplay --latency-msec=20`: the sink renders in short blocks
//          and the server sends every recording client a packet every few milliseconds, as it
//          does whenever a low-latency client (a call) is active;
//   paced  the rig's pacer alone sets the sink's latency (250 ms), the sine is played with
//          paplay's default latency: the server sends about a fragment at a time.
// The cost of a recorded second is the CPU time (user + system, whole process) of an N s run less
// that of a 2 s run, over N - 2: start-up and connection cancel out. Rounds interleave the
// programs (the order rotates every round); each figure is the median with min and max, and
// the ratio to arecord is taken within each round. With --compare, a second build of this
// bench (for example the previous version of the recorder) records in every round too.
// Then the recorder's own latencies on each rig: StartFileRecording to OnActivate, and
// StopRecording to the finished file. Starts a private server of its own.
//
//   bench_pulse_capture [--seconds N] [--rounds R] [--rig 20ms|paced|both]
//                       [--compare PATH [--compare-name NAME]]
//   (defaults: 20 s, 5 rounds, both rigs)
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempFolder.h"
#include "capture/WaveRecorders.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct TUsage {
  bool Ok = false;
  double CpuSeconds = 0.0;
  long VoluntarySwitches = 0;
  long InvoluntarySwitches = 0;
  off_t FileBytes = 0;
};

// Runs a program to its end and returns what it cost.
TUsage Measure(const std::vector<std::string>& args, const std::string& output) {
  TUsage usage;
  BackgroundProgram program;
  if (!program.Start(args, {.OwnGroup = true})) {
    std::fprintf(stderr, "%s\n", program.Error().c_str());
    return usage;
  }
  rusage resources{};
  const int exitCode = program.Wait(&resources);
  if (exitCode < 0 && !program.Error().empty()) {
    std::fprintf(stderr, "%s: %s\n", args.front().c_str(), program.Error().c_str());
    return usage;
  }
  usage.Ok = exitCode == 0;
  usage.CpuSeconds = resources.ru_utime.tv_sec + resources.ru_utime.tv_usec / 1e6 +
                     resources.ru_stime.tv_sec + resources.ru_stime.tv_usec / 1e6;
  usage.VoluntarySwitches = resources.ru_nvcsw;
  usage.InvoluntarySwitches = resources.ru_nivcsw;
  struct stat info {};
  if (stat(output.c_str(), &info) == 0) usage.FileBytes = info.st_size;
  return usage;
}

bool Rig(const std::string& command, const std::string& dir) {
  return RunProgram({TIRSOLET_PULSE_RIG, command, dir}).Succeeded();
}

// The recorder as an application would drive it: events dispatched from a loop over the queue.
class TRecorderRun {
 public:
  TRecorderRun() {
    FRecorder.SetPCMFormat(Stereo16bit48000Hz);
    FRecorder.OnActivate = [this](TObject*) { FActivated = TClock::now(); };
    FRecorder.OnError = [this](TObject*) {
      std::fprintf(stderr, "recorder error: %s\n", FRecorder.LastErrorText().c_str());
    };
  }

  // Records `seconds` into `path`; false when the recording could not start.
  bool Record(const std::string& path, double seconds) {
    FActivated.reset();
    FStartCalled = TClock::now();
    if (!FRecorder.StartFileRecording(path)) return false;
    auto until = FStartCalled + std::chrono::duration_cast<TClock::duration>(
                                    std::chrono::duration<double>(seconds));
    while (TClock::now() < until) {
      pollfd wake{FRecorder.CallbackQueue().WakeFd(), POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now());
      poll(&wake, 1, static_cast<int>(std::max<long>(1, left.count())));
      FRecorder.CallbackQueue().DispatchPending();
    }
    auto stopCalled = TClock::now();
    bool stopped = FRecorder.StopRecording();
    FStopMs = Ms(TClock::now() - stopCalled);
    return stopped && FActivated.has_value();
  }

  double ActivateMs() const { return Ms(*FActivated - FStartCalled); }
  double StopMs() const { return FStopMs; }
  double BufferMs() const { return FRecorder.BufferLength(); }

 private:
  TStockAudioRecorder FRecorder;
  TClock::time_point FStartCalled;
  std::optional<TClock::time_point> FActivated;
  double FStopMs = 0.0;
};

int RecordChild(const std::string& path, double seconds) {
  TRecorderRun run;
  return run.Record(path, seconds) ? 0 : 1;
}

struct TSpread {
  double Median = 0.0, Min = 0.0, Max = 0.0;
};

TSpread SpreadOf(std::vector<double> values) {
  TSpread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  spread.Median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.Min = values.front();
  spread.Max = values.back();
  return spread;
}

struct TContender {
  std::string Name;
  std::function<std::vector<std::string>(const std::string& file, int seconds)> Args;
};

struct TOptions {
  int Seconds = 20;
  int Rounds = 5;
  std::vector<std::string> Rigs{"20ms", "paced"};
  std::string Compare;
  std::string CompareName = "before";
};

// Plays the sine for the whole of one rig's runs, in a process group of its own that
// player.Stop() ends; false, with the reason on standard error, when it could not start.
bool StartPlayer(BackgroundProgram& player, const std::string& rig, const std::string& dir,
                 int seconds) {
  std::vector<std::string> args{"bash", TIRSOLET_PULSE_RIG,      "tone", dir,
                                "440",  std::to_string(seconds), "0.5"};
  if (rig != "paced") {
    const std::string file = dir + "/sine-20ms.wav";
    const ProgramResult sox =
        RunProgram({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth",
                    std::to_string(seconds), "sine", "440", "vol", "0.5"});
    if (!sox.Succeeded()) {
      std::fprintf(stderr, "sox failed: %s\n", sox.Output.c_str());
      return false;
    }
    args = {"paplay", "--latency-msec=20", file};
  }
  if (!player.Start(args, {.OwnGroup = true})) {
    std::fprintf(stderr, "%s\n", player.Error().c_str());
    return false;
  }
  return true;
}

void BenchRig(const std::string& rig, const std::string& dir,
              const std::vector<TContender>& contenders, const TOptions& options) {
  const int shortSeconds = 2;
  const int perRound = static_cast<int>(contenders.size()) * (options.Seconds + shortSeconds + 2);
  BackgroundProgram player;
  if (!StartPlayer(player, rig, dir, options.Rounds * perRound + 40)) {
    std::printf("rig %s: the player could not start\n", rig.c_str());
    return;
  }
  sleep(2);
  std::printf("\n=== rig %s: %d rounds of %d s (less a %d s run), Stereo16bit48000Hz ===\n",
              rig.c_str(), options.Rounds, options.Seconds, shortSeconds);
  std::map<std::string, std::vector<double>> perSecondMs, ratios, switchesPerSecond;
  bool failed = false;
  for (int round = 0; round < options.Rounds; ++round) {
    std::map<std::string, double> costs;
    for (size_t i = 0; i < contenders.size(); ++i) {
      const TContender& contender = contenders[(i + round) % contenders.size()];
      const std::string file = dir + "/" + contender.Name + ".wav";
      TUsage full = Measure(contender.Args(file, options.Seconds), file);
      TUsage brief = Measure(contender.Args(file, shortSeconds), file);
      if (!full.Ok || !brief.Ok) {
        std::printf("round %d: %s failed\n", round + 1, contender.Name.c_str());
        failed = true;
        continue;
      }
      const double recorded = options.Seconds - shortSeconds;
      costs[contender.Name] = (full.CpuSeconds - brief.CpuSeconds) * 1000.0 / recorded;
      perSecondMs[contender.Name].push_back(costs[contender.Name]);
      switchesPerSecond[contender.Name].push_back(
          (full.VoluntarySwitches - brief.VoluntarySwitches) / recorded);
    }
    std::printf("round %d:", round + 1);
    for (const auto& [name, cost] : costs) std::printf("  %s %.2f ms/s", name.c_str(), cost);
    std::printf("\n");
    if (costs.count("arecord") && costs["arecord"] > 0) {
      for (const auto& [name, cost] : costs) {
        if (name != "arecord") ratios[name].push_back(cost / costs["arecord"]);
      }
    }
  }
  std::printf("%-10s %30s %24s %26s\n", "program", "CPU ms per recorded s", "vol. switches/s",
              "ratio to arecord");
  for (const TContender& contender : contenders) {
    const TSpread cost = SpreadOf(perSecondMs[contender.Name]);
    const TSpread switches = SpreadOf(switchesPerSecond[contender.Name]);
    std::printf("%-10s %8.2f (%6.2f - %6.2f)     %7.0f (%5.0f - %5.0f)", contender.Name.c_str(),
                cost.Median, cost.Min, cost.Max, switches.Median, switches.Min, switches.Max);
    if (ratios.count(contender.Name)) {
      const TSpread ratio = SpreadOf(ratios[contender.Name]);
      std::printf("     %5.2f (%4.2f - %4.2f)", ratio.Median, ratio.Min, ratio.Max);
    }
    std::printf("\n");
  }
  if (failed) std::printf("(some runs failed: their rounds are left out)\n");

  // Latencies of the recorder itself, over a few short recordings.
  std::vector<double> activate, stop;
  for (int i = 0; i < 7; ++i) {
    TRecorderRun run;
    if (!run.Record(dir + "/short.wav", 1.5)) continue;
    activate.push_back(run.ActivateMs());
    stop.push_back(run.StopMs());
  }
  if (!activate.empty()) {
    const TSpread a = SpreadOf(activate), s = SpreadOf(stop);
    std::printf("StartFileRecording to OnActivate: median %.2f ms (%.2f - %.2f, %zu runs)\n",
                a.Median, a.Min, a.Max, activate.size());
    std::printf("StopRecording to finished file:   median %.2f ms (%.2f - %.2f)\n", s.Median, s.Min,
                s.Max);
  }
  player.Stop();
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--seconds") {
      options.Seconds = std::atoi(value.c_str());
      if (options.Seconds < 4) return false;
    } else if (arg == "--rounds") {
      options.Rounds = std::atoi(value.c_str());
      if (options.Rounds < 1) return false;
    } else if (arg == "--rig") {
      if (value == "both") {
        options.Rigs = {"20ms", "paced"};
      } else if (value == "20ms" || value == "paced") {
        options.Rigs = {value};
      } else {
        return false;
      }
    } else if (arg == "--compare") {
      options.Compare = value;
    } else if (arg == "--compare-name") {
      options.CompareName = value;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--record") == 0) {
    return RecordChild(argv[2], std::atof(argv[3]));
  }
  TOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--seconds N>=4] [--rounds R] [--rig 20ms|paced|both] "
                 "[--compare PATH [--compare-name NAME]]\n",
                 argv[0]);
    return 2;
  }

  const TempFolder folder;
  const std::string& dir = folder.Path();
  if (!Rig("start", dir)) {
    std::fprintf(stderr, "could not start the PulseAudio rig in %s\n", dir.c_str());
    return 1;
  }
  setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);

  auto recorder = [](const std::string& program) {
    return [program](const std::string& file, int length) {
      return std::vector<std::string>{program, "--record", file, std::to_string(length)};
    };
  };
  std::vector<TContender> contenders = {{"tirsolet", recorder(argv[0])}};
  if (!options.Compare.empty())
    contenders.push_back({options.CompareName, recorder(options.Compare)});
  contenders.push_back({"arecord", [](const std::string& file, int length) {
                          return std::vector<std::string>{
                              "arecord", "-q",    "-D", "pulse", "-f", "S16_LE",
                              "-r",      "48000", "-c", "2",     "-d", std::to_string(length),
                              file};
                        }});
  for (const std::string& rig : options.Rigs) BenchRig(rig, dir, contenders, options);

  Rig("stop", dir);
  return 0;
}
