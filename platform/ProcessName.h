// SPDX-License-Identifier: GPL-3.0-or-later
// The name of a running process, as the system's process list shows it.
#pragma once

#include <string>

namespace tirsolet::platform {

// The command name of process `pid`, without the path: on Linux the kernel's "comm" (at most 15
// bytes), on Windows the image's file name without ".exe". Empty when there is no such process or
// its name cannot be read.
std::string ProcessName(long pid);

}  // namespace tirsolet::platform
