// SPDX-License-Identifier: GPL-3.0-or-later
// The start-at-login test's names for the test kit's helpers (tests/kit): a scratch folder as a
// std::filesystem path, environment overrides, whole files and running a program without a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "RunProgram.h"
#include "TempFolder.h"

namespace options_test {

namespace fs = std::filesystem;

using ::EnvOverride;

class TempDir : public TempFolder {
 public:
  fs::path path() const { return Path(); }
};

inline std::string ReadWholeFile(const fs::path& path) { return ::ReadWholeFile(path.string()); }

inline void WriteWholeFile(const fs::path& path, const std::string& content) {
  ::WriteWholeFile(path.string(), content);
}

struct ProgramResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

inline ProgramResult RunProgram(const std::vector<std::string>& argv) {
  const ::ProgramResult result = ::RunProgram(argv);
  return {result.ExitCode, result.Output};
}

}  // namespace options_test
