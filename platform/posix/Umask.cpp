// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Umask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tirsolet::platform {

namespace {

// The "Umask:" line of /proc/self/status (Linux 4.7 and later). Where it is missing (an older
// kernel, no /proc), the mask is set and set back: that runs while static objects are built,
// before main() and so before any thread exists, when nothing else can create a file meanwhile.
// Read with plain calls: a file stream would set up the C++ locale machinery at every start only
// for this.
std::string ReadStatus() {
  std::string text;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

mode_t ReadMask() {
  const std::string status = ReadStatus();
  const size_t line = status.rfind("Umask:", 0) == 0 ? 0 : status.find("\nUmask:");
  if (line != std::string::npos) {
    const char* begin = status.c_str() + line + (line == 0 ? 6 : 7);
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
