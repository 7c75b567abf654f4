// SPDX-License-Identifier: GPL-3.0-or-later
// Randomised scenarios from a fixed first seed, so that every run (CI's included) checks the same
// ones: TIRSOLET_SCENARIO_SEED=N runs them from seed N instead (a failure names the seed to
// give), TIRSOLET_SCENARIOS=M runs M of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CaptureTestKit.h"
#include "Scenario.h"

namespace {

constexpr uint64_t kDefaultFirstSeed = 20240501;

// The variable's value as a number; the fallback when it is unset or empty. A value that is not
// a whole number fails the test rather than running something other than what was asked for.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(value, &end, 10);
  if (errno != 0 || *end != '\0' || *value == '-') {
    ADD_FAILURE() << name << "=" << value << " is not a whole number; using " << fallback;
    return fallback;
  }
  return number;
}

TEST(Scenarios, NoByteLostDoubledOrReordered) {
  const uint64_t seed = EnvNumber("TIRSOLET_SCENARIO_SEED", kDefaultFirstSeed);
  const uint64_t count = EnvNumber("TIRSOLET_SCENARIOS", 300);
  std::printf("scenario seeds %llu .. %llu (TIRSOLET_SCENARIO_SEED=%llu reproduces)\n",
              static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed + count - 1),
              static_cast<unsigned long long>(seed));
  TempFolder dir;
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
