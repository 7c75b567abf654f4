// SPDX-License-Identifier: GPL-3.0-or-later
// Randomised recording scenarios on the deterministic simulated driver: starts (to files, to
// streams and to streams that fill up), production, pumping, pauses, buffer changes, injected
// faults, driver errors and stops, in random order. Every finished image must hold exactly the
// bytes captured while it was recording, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TScenarioResult {
  bool Ok = true;
  std::string Failure;  // what went wrong, with the seed and the step
  uint32_t Recordings = 0;
  uint64_t Bytes = 0;                 // sample bytes checked
  std::vector<std::string> Files;     // finished files, for an outside reader
  std::vector<uint64_t> FrameCounts;  // their expected frame counts
};

// Files go into Directory (which must exist); KeepFiles leaves them there for an outside check.
TScenarioResult RunScenario(uint64_t Seed, const std::string& Directory, bool KeepFiles);
