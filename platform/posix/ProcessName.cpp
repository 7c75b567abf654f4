// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProcessName.h"

#include <string>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

// Reads the name from the process's comm entry in /proc and strips trailing line breaks; a pid of
// zero or less gives an empty name.
std::string ProcessName(long pid) {
  if (pid <= 0) return {};
  std::string name = ReadSmallFile("/proc/" + std::to_string(pid) + "/comm", 64);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace tirsolet::platform
