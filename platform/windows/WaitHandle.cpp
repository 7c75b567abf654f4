// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WaitHandle.h"

#include <windows.h>

namespace tirsolet::platform {

// Waits until the handle is signalled; a negative timeout waits without limit, and a timeout or
// failure gives false.
bool WaitForHandle(TWaitHandle handle, int timeoutMs) {
  return ::WaitForSingleObject(handle, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) ==
         WAIT_OBJECT_0;
}

}  // namespace tirsolet::platform
