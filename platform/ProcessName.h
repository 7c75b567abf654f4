// SPDX-License-Identifier: GPL-3.0-or-later
// The name of a running process, as the system's process list shows it.
#pragma once

#include <string>

namespace tirsolet::platform {

// The command name of process `pid` (the kernel's "comm": at most 15 bytes, without the path);
// empty when there is no such process or its name cannot be read.
std::string ProcessName(long pid);

}  // namespace tirsolet::platform
