// SPDX-License-Identifier: GPL-3.0-or-later
// Between the C runtime's descriptors and the system's handles (a handle is a void* here, so that
// this header needs no <windows.h>).
#pragma once

namespace tirsolet::platform {

// The handle that the descriptor `fd` owns; nullptr, with errno set to EBADF, when `fd` is not an
// open descriptor.
void* HandleOf(int fd);

// A descriptor (binary mode) that owns `handle` from now on; -1 with errno set when the runtime
// has no descriptor left, and then the handle is closed.
int AdoptHandle(void* handle);

}  // namespace tirsolet::platform
