// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Handles.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

namespace tirsolet::platform {

// Converts between runtime descriptors and system handles, with errno telling why it failed.
// HandleOf only lends the handle, which its descriptor still closes.
void* HandleOf(int fd) {
  const HANDLE handle =
      fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    errno = EBADF;
    return nullptr;
  }
  return handle;
}

int AdoptHandle(void* handle) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    // Read before the cleanup, so that the caller gets the reason for the failed conversion.
    const int error = errno != 0 ? errno : EMFILE;
    CloseHandle(handle);
    errno = error;
  }
  return fd;
}

}  // namespace tirsolet::platform
