// SPDX-License-Identifier: GPL-3.0-or-later
// Side-by-side capture from one PulseAudio source: our recorder against arecord (through the
// ALSA pulse plugin) and sox's rec, each recording the same sine for the same time in
// Stereo16bit48000Hz; CPU time and voluntary context switches of each process. Then the
// recorder's own latencies: StartFileRecording to OnActivate, and StopRecording to the finished
// file as a fraction of one buffer's duration. Starts a private server of its own.
//
//   bench_pulse_capture [--seconds N]      (default 30)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // a group of its own, so that its helpers can be stopped with it
    if (quiet) {
      FILE* null = std::fopen("/dev/null", "w");
      if (null != nullptr) dup2(fileno(null), STDOUT_FILENO), dup2(fileno(null), STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs a program to its end and returns what it cost.
TUsage Measure(const std::vector<std::string>& args, const std::string& output) {
  TUsage usage;
  pid_t pid = Spawn(args, true);
  if (pid < 0) return usage;
  int status = 0;
  rusage resources{};
  if (wait4(pid, &status, 0, &resources) != pid) return usage;
  usage.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  usage.CpuSeconds = resources.ru_utime.tv_sec + resources.ru_utime.tv_usec / 1e6 +
                     resources.ru_stime.tv_sec + resources.ru_stime.tv_usec / 1e6;
  usage.VoluntarySwitches = resources.ru_nvcsw;
  usage.InvoluntarySwitches = resources.ru_nivcsw;
  struct stat info {};
  if (stat(output.c_str(), &info) == 0) usage.FileBytes = info.st_size;
  return usage;
}

int Rig(const std::string& command, const std::string& dir, const std::string& args = "") {
  std::string line =
      std::string("'") + TIRSOLET_PULSE_RIG + "' " + command + " '" + dir + "' " + args;
  return std::system(line.c_str());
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--record") == 0) {
    return RecordChild(argv[2], std::atof(argv[3]));
  }
  int seconds = 30;
  if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atoi(argv[2]);

  char dirTemplate[] = "/tmp/tirsolet-bench-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  const std::string dir = dirTemplate;
  if (Rig("start", dir) != 0) {
    std::fprintf(stderr, "could not start the PulseAudio rig in %s\n", dir.c_str());
    return 1;
  }
  setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
  setenv("AUDIODRIVER", "pulseaudio", 1);  // sox's rec

  // One sine for every recorder, playing from before the first to after the last.
  const int toneSeconds = 3 * seconds + 40;
  pid_t tone = Spawn(
      {"bash", TIRSOLET_PULSE_RIG, "tone", dir, "440", std::to_string(toneSeconds), "0.5"}, true);
  sleep(2);

  // Each program records twice: the full time and a short run. The difference is the cost of
  // the recording itself, without starting a process and connecting to the server.
  const int shortSeconds = 2;
  struct TContender {
    const char* Name;
    std::function<std::vector<std::string>(const std::string& file, int seconds)> Args;
  };
  std::vector<TContender> contenders = {
      {"tirsolet",
       [&](const std::string& file, int length) {
         return std::vector<std::string>{argv[0], "--record", file, std::to_string(length)};
       }},
      {"arecord",
       [](const std::string& file, int length) {
         return std::vector<std::string>{"arecord", "-q",     "-D", "pulse",
                                         "-f",      "S16_LE", "-r", "48000",
                                         "-c",      "2",      "-d", std::to_string(length),
                                         file};
       }},
      {"rec",
       [](const std::string& file, int length) {
         return std::vector<std::string>{"rec", "-q", "-r", "48000", "-c", "2",
                                         "-b",  "16", file, "trim",  "0",  std::to_string(length)};
       }},
  };
  std::printf("Recording %d s of Stereo16bit48000Hz from the same source, one after another\n",
              seconds);
  std::printf("%-10s %12s %14s %12s %12s %16s\n", "program", "cpu s (u+s)", "vol. switches",
              "invol. sw.", "file bytes", "cpu ms per min*");
  std::vector<TUsage> usages;
  std::vector<double> perMinute;
  for (const auto& contender : contenders) {
    const std::string file = dir + "/" + contender.Name + ".wav";
    TUsage usage = Measure(contender.Args(file, seconds), file);
    TUsage brief = Measure(contender.Args(file, shortSeconds), file);
    usages.push_back(usage);
    perMinute.push_back((usage.CpuSeconds - brief.CpuSeconds) * 1000.0 * 60.0 /
                        (seconds - shortSeconds));
    std::printf("%-10s %12.3f %14ld %12ld %12lld %16.2f%s\n", contender.Name, usage.CpuSeconds,
                usage.VoluntarySwitches, usage.InvoluntarySwitches,
                static_cast<long long>(usage.FileBytes), perMinute.back(),
                usage.Ok && brief.Ok ? "" : "  (failed)");
  }
  std::printf("* the %d s run less a %d s run: the recording's own cost, without start-up\n",
              seconds, shortSeconds);
  if (usages[0].Ok && usages[1].Ok && usages[1].CpuSeconds > 0 && usages[1].VoluntarySwitches > 0) {
    std::printf("tirsolet / arecord: cpu %.2f (recording alone %.2f), voluntary switches %.2f\n",
                usages[0].CpuSeconds / usages[1].CpuSeconds, perMinute[0] / perMinute[1],
                double(usages[0].VoluntarySwitches) / usages[1].VoluntarySwitches);
  }

  // Latencies of the recorder itself, over a few short recordings.
  std::vector<double> activate, stop;
  double bufferMs = 0.0;
  for (int i = 0; i < 7; ++i) {
    TRecorderRun run;
    if (!run.Record(dir + "/short.wav", 1.5)) continue;
    activate.push_back(run.ActivateMs());
    stop.push_back(run.StopMs());
    bufferMs = run.BufferMs();
  }
  if (!activate.empty()) {
    std::printf("StartFileRecording to OnActivate: median %.2f ms (min %.2f, max %.2f, %zu runs)\n",
                Median(activate), *std::min_element(activate.begin(), activate.end()),
                *std::max_element(activate.begin(), activate.end()), activate.size());
    std::printf(
        "StopRecording to finished file: median %.2f ms = %.4f of a %.0f ms buffer (max %.2f ms)\n",
        Median(stop), Median(stop) / bufferMs, bufferMs,
        *std::max_element(stop.begin(), stop.end()));
  }

  kill(-tone, SIGTERM);
  waitpid(tone, nullptr, 0);
  Rig("stop", dir);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
