// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Umask.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tirsolet::platform {

namespace {

// The "Umask:" line of /proc/self/status (Linux 4.7 and later). Where it is missing (an older
// kernel, no /proc), the mask is set and set back: that runs while static objects are built,
// before main() and so before any thread exists, when nothing else can create a file meanwhile.
mode_t ReadMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    const unsigned long value = std::strtoul(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6 && value <= 0777) return static_cast<mode_t>(value);
    break;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t MaskAtStart() {
  static const mode_t mask = ReadMask();
  return mask;
}

// Read while the program starts, whoever asks first.
[[maybe_unused]] const mode_t gReadAtStart = MaskAtStart();

}  // namespace

mode_t FileCreationMask() { return MaskAtStart(); }

mode_t UsualFileMode() { return 0666 & ~MaskAtStart(); }

}  // namespace tirsolet::platform
