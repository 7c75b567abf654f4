// SPDX-License-Identifier: GPL-3.0-or-later
// What an event loop waits on: a descriptor that becomes readable on POSIX systems (for poll(2)
// or a socket notifier), the handle of an event that becomes signalled on Windows (for
// WaitForMultipleObjects or a handle notifier).
#pragma once

namespace tirsolet::platform {

#ifdef _WIN32
using TWaitHandle = void*;  // HANDLE
#else
using TWaitHandle = int;
#endif

// Waits at most `timeoutMs` (-1: for ever) for `handle` to be readable or signalled; true when
// it is. Leaves it as it is (nothing is read or reset).
bool WaitForHandle(TWaitHandle handle, int timeoutMs);

}  // namespace tirsolet::platform
