// SPDX-License-Identifier: GPL-3.0-or-later
// PeakLevel over 1 MiB of 8- and 16-bit samples, beside a plain maximum scan of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RatioReporter.h"
#include "wave/WaveUtils.h"

namespace {

// Times PeakLevel and a std::max loop over the same block of pseudo-random bytes, read once as
// 8-bit and once as 16-bit samples. Both sides of a pair report the same byte count, so their
// throughputs compare directly. The pairs in main find their results by registered name, so
// renaming a benchmark function means changing its string there too.
constexpr size_t kBytes = 1 << 20;

const std::vector<uint8_t>& Samples() {
  // Built on the first call, which each benchmark makes before its timed loop.
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(kBytes);
    uint32_t x = 12345;
    for (auto& b : bytes) {
      x = x * 1103515245 + 12345;
      // The low bits of such a generator repeat after short cycles, so the byte comes from bits 16
      // to 23.
      b = uint8_t(x >> 16);
    }
    return bytes;
  }();
  return data;
}

void BM_PeakLevel8(benchmark::State& state) {
  const auto& data = Samples();
  for (auto _ : state) benchmark::DoNotOptimize(PeakLevel(data.data(), kBytes, 8));
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_PlainMax8(benchmark::State& state) {
  const auto& data = Samples();
  for (auto _ : state) {
    uint8_t peak = 0;
    for (size_t i = 0; i < kBytes; ++i) peak = std::max(peak, data[i]);
    // Without this use of the result the compiler could drop the whole scan.
    benchmark::DoNotOptimize(peak);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_PeakLevel16(benchmark::State& state) {
  const auto& data = Samples();
  for (auto _ : state) benchmark::DoNotOptimize(PeakLevel(data.data(), kBytes, 16));
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_PlainMax16(benchmark::State& state) {
  std::vector<int16_t> samples(kBytes / 2);
  // Copied into real int16_t storage rather than read through a cast pointer; kBytes / 2 samples
  // hold exactly kBytes.
  std::memcpy(samples.data(), Samples().data(), kBytes);
  for (auto _ : state) {
    int16_t peak = 0;
    for (size_t i = 0; i < samples.size(); ++i) peak = std::max(peak, samples[i]);
    benchmark::DoNotOptimize(peak);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

BENCHMARK(BM_PeakLevel8);
BENCHMARK(BM_PlainMax8);
BENCHMARK(BM_PeakLevel16);
BENCHMARK(BM_PlainMax16);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"PeakLevel 8-bit / plain max scan", "BM_PeakLevel8", "BM_PlainMax8", 0.8},
       {"PeakLevel 16-bit / plain max scan", "BM_PeakLevel16", "BM_PlainMax16", 0.8}});
}
