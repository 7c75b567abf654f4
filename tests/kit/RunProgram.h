// SPDX-License-Identifier: GPL-3.0-or-later
// Runs an outside program (a WAV reader, a desktop tool) without a shell, and waits for it.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int ExitCode = -1;   // -1 when it could not start or did not exit normally
  std::string Output;  // standard output and standard error together
  bool Succeeded() const { return ExitCode == 0; }
};

// argv[0] is looked up in PATH when it holds no slash. The child gets this process's
// environment and an empty standard input.
ProgramResult RunProgram(const std::vector<std::string>& argv);
