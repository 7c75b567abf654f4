// SPDX-License-Identifier: GPL-3.0-or-later
// Randomised scenarios, reproducible from the printed seed: TIRSOLET_SCENARIO_SEED=N runs the
// suite from seed N, TIRSOLET_SCENARIOS=M runs M of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "CaptureTestKit.h"
#include "Scenario.h"

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST(Scenarios, NoByteLostDoubledOrReordered) {
  const uint64_t seed =
      EnvNumber("TIRSOLET_SCENARIO_SEED",
                static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
                    1000000007);
  const uint64_t count = EnvNumber("TIRSOLET_SCENARIOS", 300);
  std::printf("scenario seeds %llu .. %llu (TIRSOLET_SCENARIO_SEED=%llu reproduces)\n",
              static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed + count - 1),
              static_cast<unsigned long long>(seed));
  TTempDir dir;
  uint32_t recordings = 0;
  std::vector<std::string> files;
  std::vector<uint64_t> frames;
  for (uint64_t i = 0; i < count; ++i) {
    // Every tenth scenario keeps its files for the outside reader below.
    TScenarioResult result = RunScenario(seed + i, dir.Path(), i % 10 == 0);
    ASSERT_TRUE(result.Ok) << result.Failure;
    recordings += result.Recordings;
    files.insert(files.end(), result.Files.begin(), result.Files.end());
    frames.insert(frames.end(), result.FrameCounts.begin(), result.FrameCounts.end());
  }
  EXPECT_GT(recordings, count);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(CheckWithPythonWave(files, frames), "");
}

}  // namespace
