// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Umask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

namespace {

// /proc/self/status, read with plain calls: a file stream would set up the C++ locale machinery
// at every start only for this. The text begins with a line break, so that every line, the first
// included, follows one.
std::string ReadStatus() { return "\n" + ReadSmallFile("/proc/self/status", 1 << 20); }

// The "Umask:" line of /proc/self/status (Linux 4.7 and later). Where it is missing (an older
// kernel, no /proc), the mask is set and set back: that runs while static objects are built,
// before main() and so before any thread exists, when nothing else can create a file meanwhile.
mode_t ReadMask() {
  const std::string status = ReadStatus();
  const size_t line = status.find("\nUmask:");
  if (line != std::string::npos) {
    const char* begin = status.c_str() + line + 7;
    char* end = nullptr;
    const unsigned long value = std::strtoul(begin, &end, 8);
    if (end != begin && value <= 0777) return static_cast<mode_t>(value);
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
