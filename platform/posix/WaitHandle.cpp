// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WaitHandle.h"

#include <poll.h>

#include <cerrno>

namespace tirsolet::platform {

// Polls one descriptor for input, starting over when a signal interrupts; a timeout, an error or a
// hang-up without data gives false.
bool WaitForHandle(TWaitHandle handle, int timeoutMs) {
  pollfd wait{handle, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wait, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (wait.revents & POLLIN) != 0;
}

}  // namespace tirsolet::platform
