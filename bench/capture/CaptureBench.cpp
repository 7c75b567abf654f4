// SPDX-License-Identifier: GPL-3.0-or-later
// Capture benchmarks:
// - the recorder on the fast simulated driver (default buffers, Stereo16bit48000Hz) writing a
//   file, beside plain write(2) of the same bytes to the same directory, and their ratio: the
//   median of --rounds=N alternating pairs (default 5) with its minimum and maximum;
// - randomised scenarios (--scenarios=N, default 10000): count, time, failures;
// - with --capture_limit: one recording run to the 4 GiB image limit, its time, and whether the
//   finished file is valid (needs about 4.3 GB of free space in the directory).
// --capture_dir=DIR chooses the directory (default: the temporary directory); --compare_only runs
// the comparison with write(2) alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "CaptureTestKit.h"
#include "Scenario.h"

namespace {

std::string gDirectory;
// Per iteration: 2800 default buffers of Stereo16bit48000Hz (192000 bytes each), about 538 MB.
constexpr uint64_t kRunBytes = 2800ull * 192000;

using TClock = std::chrono::steady_clock;

struct TRecordingRun {
  uint64_t DataBytes = 0;
  int Errors = 0;
  double Seconds = 0;
  bool Stopped = false;
};

// Records into File with a fast driver until Bytes have arrived, or until the image limit was
// reported, then stops.
TRecordingRun RecordFast(const std::string& File, uint64_t Bytes) {
  auto driver = std::make_shared<TSimulatedWaveInDriver>(TSimulatedWaveInDriver::TMode::Fast);
  driver->SetFastLimit(Bytes);
  // The driver hands the buffers back as they are: what is measured is the recorder's path, not
  // the making of test content.
  driver->SetContent([](uint64_t, uint8_t*, size_t) {});
  TStockAudioRecorder recorder;
  recorder.SetDriver(driver);
  recorder.SetPCMFormat(Stereo16bit48000Hz);
  TRecordingRun run;
  recorder.OnData = [&](TObject*, const void*, uint32_t size) { run.DataBytes += size; };
  recorder.OnError = [&](TObject*) { ++run.Errors; };
  const auto start = TClock::now();
  if (!recorder.StartFileRecording(File)) return run;
  // The owner's loop, as the application runs it: wait on the wake-up descriptor, dispatch.
  TNotificationQueue& queue = recorder.CallbackQueue();
  pollfd wake{queue.WakeFd(), POLLIN, 0};
  while (run.DataBytes < Bytes && run.Errors == 0) {
    if (poll(&wake, 1, 10000) <= 0) break;  // a stalled driver ends the run
    queue.DispatchPending();
  }
  run.Stopped = recorder.StopRecording();
  run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  return run;
}

}  // namespace

namespace {

std::string TempFile(const char* name) { return gDirectory + "/" + name; }

void BM_RecorderToFile(benchmark::State& state) {
  const std::string file = TempFile("bench-recorder.wav");
  for (auto _ : state) {
    TRecordingRun run = RecordFast(file, kRunBytes);
    if (!run.Stopped || run.Errors != 0 || run.DataBytes < kRunBytes) {
      state.SkipWithError("the recording did not complete");
      break;
    }
    state.SetIterationTime(run.Seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRunBytes));
  std::remove(file.c_str());
}

// The same bytes in the same pieces (one default buffer of Stereo16bit48000Hz each) through
// plain write(2) into a new file. Gives the seconds taken, or a negative value on failure.
double PlainWrite(const std::string& file) {
  static const std::vector<uint8_t> block = [] {
    std::vector<uint8_t> bytes(192000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = TSimulatedWaveInDriver::PatternByte(i);
    return bytes;
  }();
  const auto start = TClock::now();
  const int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  uint64_t written = 0;
  while (written < kRunBytes) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) break;
    written += static_cast<uint64_t>(n);
  }
  close(fd);
  if (written < kRunBytes) return -1;
  return std::chrono::duration<double>(TClock::now() - start).count();
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string file = TempFile("bench-plain.raw");
  for (auto _ : state) {
    const double seconds = PlainWrite(file);
    if (seconds < 0) {
      state.SkipWithError("cannot write the file");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRunBytes));
  std::remove(file.c_str());
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The two runs alternate, so that the load of a shared machine weighs on both alike; the ratio
// printed is the median of the pairs.
void CompareWithPlainWrite(int pairs) {
  const std::string recorded = TempFile("bench-recorder.wav");
  const std::string plain = TempFile("bench-plain.raw");
  std::vector<double> ratios;
  double recorderSeconds = 0, plainSeconds = 0, recorderCpu = 0, plainCpu = 0;
  for (int i = 0; i < pairs; ++i) {
    // Each run writes a new file: the last run's file is not truncated on the clock.
    std::remove(recorded.c_str());
    double cpu = ProcessCpuSeconds();
    const TRecordingRun run = RecordFast(recorded, kRunBytes);
    recorderCpu += ProcessCpuSeconds() - cpu;
    std::remove(plain.c_str());
    cpu = ProcessCpuSeconds();
    const double plainTime = PlainWrite(plain);
    plainCpu += ProcessCpuSeconds() - cpu;
    if (!run.Stopped || run.Errors != 0 || run.DataBytes < kRunBytes || plainTime < 0) {
      std::printf("Comparison failed: the recording or the plain write did not complete\n");
      return;
    }
    recorderSeconds += run.Seconds;
    plainSeconds += plainTime;
    ratios.push_back(plainTime / run.Seconds);
  }
  std::remove(recorded.c_str());
  std::remove(plain.c_str());
  std::sort(ratios.begin(), ratios.end());
  const size_t middle = ratios.size() / 2;
  const double median =
      ratios.size() % 2 == 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
  std::printf(
      "recorder vs write(2), simulated fast driver, %.0f MB per run: recorder %.0f MB/s, "
      "write(2) %.0f MB/s; ratio %.2f (%.2f-%.2f) over %d rounds; goal >= 0.9\n"
      "  CPU time of all threads: recorder %.2f s, write(2) %.2f s (ratio %.2f)\n",
      kRunBytes / 1e6, pairs * kRunBytes / recorderSeconds / 1e6,
      pairs * kRunBytes / plainSeconds / 1e6, median, ratios.front(), ratios.back(), pairs,
      recorderCpu, plainCpu, plainCpu / recorderCpu);
}

BENCHMARK(BM_PlainWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecorderToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void RunScenarios(uint64_t count) {
  const uint64_t seed =
      static_cast<uint64_t>(TClock::now().time_since_epoch().count()) % 1000000007;
  TempFolder dir;
  uint64_t failures = 0, recordings = 0, bytes = 0;
  const auto start = TClock::now();
  for (uint64_t i = 0; i < count; ++i) {
    TScenarioResult result = RunScenario(seed + i, dir.Path(), false);
    recordings += result.Recordings;
    bytes += result.Bytes;
    if (!result.Ok) {
      if (failures < 10) std::printf("  failure: %s\n", result.Failure.c_str());
      ++failures;
    }
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  std::printf(
      "Scenarios: %llu from seed %llu, %llu recordings, %.1f MB checked, %.1f s, "
      "%llu failures\n",
      static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(recordings), bytes / 1e6, seconds,
      static_cast<unsigned long long>(failures));
}

void RunToImageLimit() {
  const std::string file = TempFile("bench-limit.wav");
  TRecordingRun run = RecordFast(file, 6ull << 30);  // more than fits: the limit stops it
  struct stat st {};
  const bool exists = stat(file.c_str(), &st) == 0;
  bool valid = false;
  uint32_t dataSize = 0;
  if (exists) {
    FILE* f = std::fopen(file.c_str(), "rb");
    uint8_t head[46] = {};
    if (f != nullptr && std::fread(head, 1, sizeof head, f) == sizeof head) {
      uint32_t riff = 0;
      std::memcpy(&riff, head + 4, 4);
      std::memcpy(&dataSize, head + 42, 4);
      valid = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 38, "data", 4) == 0 &&
              uint64_t{riff} + 8 == uint64_t(st.st_size) &&
              uint64_t{dataSize} + 46 == uint64_t(st.st_size) && dataSize % 4 == 0;
    }
    if (f != nullptr) std::fclose(f);
  }
  std::printf(
      "4 GiB limit: %.1f s, %llu bytes captured, %d error report(s), stop %s, file %lld "
      "bytes, data %u bytes, %s\n",
      run.Seconds, static_cast<unsigned long long>(run.DataBytes), run.Errors,
      run.Stopped ? "ok" : "failed", exists ? static_cast<long long>(st.st_size) : -1LL, dataSize,
      valid ? "valid" : "INVALID");
  std::remove(file.c_str());
}

bool TakeFlag(int& argc, char** argv, const std::string& name, std::string* value) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == name || arg.rfind(name + "=", 0) == 0) {
      if (value != nullptr && arg.size() > name.size()) *value = arg.substr(name.size() + 1);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenarios = "10000";
  std::string rounds = "5";
  gDirectory = std::filesystem::temp_directory_path().string();
  TakeFlag(argc, argv, "--capture_dir", &gDirectory);
  TakeFlag(argc, argv, "--scenarios", &scenarios);
  TakeFlag(argc, argv, "--rounds", &rounds);
  const bool limit = TakeFlag(argc, argv, "--capture_limit", nullptr);
  const bool compareOnly = TakeFlag(argc, argv, "--compare_only", nullptr);
  if (std::atoi(rounds.c_str()) < 1) {
    std::fprintf(stderr, "--rounds must be a whole number of at least 1, not '%s'\n",
                 rounds.c_str());
    return 2;
  }
  if (compareOnly) {
    CompareWithPlainWrite(std::atoi(rounds.c_str()));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithPlainWrite(std::atoi(rounds.c_str()));
  if (std::stoull(scenarios) > 0) RunScenarios(std::stoull(scenarios));
  if (limit) RunToImageLimit();
  return 0;
}
