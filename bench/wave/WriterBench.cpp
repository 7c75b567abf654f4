// SPDX-License-Identifier: GPL-3.0-or-later
// Appending one-second buffers of the largest catalogue format (192,000 bytes) through the WAV
// writer to a file, beside plain write(2) of the same buffers into the same directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "wave/WaveUtils.h"

namespace {

constexpr int64_t kBufferBytes = 192000;
// The file starts over after this many buffers, so that a long run does not fill the disk.
constexpr int kBuffersPerFile = 256;

// The directory of the files: $TIRSOLET_BENCH_DIR, else a fresh one under the working directory.
std::string BenchDirectory() {
  static const std::string dir = [] {
    const char* chosen = std::getenv("TIRSOLET_BENCH_DIR");
    std::string pattern = std::string(chosen && *chosen ? chosen : ".") + "/bench-wave-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return pattern;
  }();
  return dir;
}

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer(kBufferBytes, 0x5A);
  return buffer;
}

void BM_WriterAppend(benchmark::State& state) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, Stereo16bit48000Hz);
  TFileStream stream(BenchDirectory() + "/writer.wav", fmCreate);
  MMCKINFO riff{}, data{};
  HMMIO handle = BeginWaveFile(&stream, &format, riff, data);
  int inFile = 0;
  for (auto _ : state) {
    if (mmioWrite(handle, Buffer().data(), kBufferBytes) != kBufferBytes) {
      state.SkipWithError("append failed");
      break;
    }
    if (++inFile == kBuffersPerFile) {
      state.PauseTiming();
      FinishWaveFile(handle, riff, data);
      handle = BeginWaveFile(&stream, &format, riff, data);
      inFile = 0;
      state.ResumeTiming();
    }
  }
  FinishWaveFile(handle, riff, data);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBufferBytes);
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string path = BenchDirectory() + "/plain.raw";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int inFile = 0;
  for (auto _ : state) {
    if (::write(fd, Buffer().data(), kBufferBytes) != kBufferBytes) {
      state.SkipWithError("write failed");
      break;
    }
    if (++inFile == kBuffersPerFile) {
      state.PauseTiming();
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("reset");
      inFile = 0;
      state.ResumeTiming();
    }
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBufferBytes);
}

BENCHMARK(BM_WriterAppend)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainWrite)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = RunBenchmarksWithRatios(
      argc, argv,
      {{"WAV writer append / plain write(2)", "BM_WriterAppend/min_time:2.000/real_time",
        "BM_PlainWrite/min_time:2.000/real_time", 0.9, true}});
  std::error_code ignored;
  std::filesystem::remove_all(BenchDirectory(), ignored);
  return result;
}
