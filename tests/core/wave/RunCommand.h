// SPDX-License-Identifier: GPL-3.0-or-later
// Running an outside program (an independent WAV reader) from a test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

// Runs a shell command and returns what it printed; fails the test when it does not exit 0.
inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return output;
  }
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

// Single-quoted for the shell (the test's own paths hold no quote).
inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }
