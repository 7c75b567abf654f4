// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include "PlatformFiles.h"

namespace platformtest {

// Wraps single POSIX calls; close-on-exec keeps the opened descriptors out of programs that a test
// starts.
int OpenReadWrite(const std::string& path) {
  return ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
}

int OpenReadOnly(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// A seek by zero reports the offset without moving it.
int64_t OffsetOf(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

bool IsOpenNumber(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace platformtest
