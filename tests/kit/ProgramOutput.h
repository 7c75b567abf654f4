// SPDX-License-Identifier: GPL-3.0-or-later
// RunProgram for a GoogleTest check: what the program printed, with a test failure when it did
// not exit with status 0.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunProgram.h"

inline std::string ProgramOutput(const std::vector<std::string>& argv) {
  const ProgramResult run = RunProgram(argv);
  EXPECT_EQ(run.ExitCode, 0) << argv.front() << " failed:\n" << run.Output;
  return run.Output;
}
