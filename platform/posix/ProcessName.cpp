// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProcessName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

std::string ProcessName(long pid) {
  if (pid <= 0) return {};
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const TFileDescriptor comm(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!comm.IsOpen()) return {};
  char buffer[64];
  ssize_t got;
  do {
    got = ::read(comm.Get(), buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  std::string name(buffer, static_cast<size_t>(got));
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace tirsolet::platform
