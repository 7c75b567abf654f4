// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a shared library is loaded into this process (a plug-in that a library loaded itself).
#pragma once

#include <string>

namespace tirsolet::platform {

// True when a library whose file name (without its folder) is `fileName` is mapped into the
// process (on Windows, compared without regard to case, as the system compares file names).
bool IsLibraryLoaded(const std::string& fileName);

}  // namespace tirsolet::platform
