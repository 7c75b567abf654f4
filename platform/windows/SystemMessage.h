// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own words for a Windows error code, for the messages of the Windows units.
#pragma once

#include <string>

namespace tirsolet::platform {

// FormatMessageW's text for `error` (GetLastError, or a registry call's result) in UTF-8, without
// the trailing line break; "error <n>" when the system has no text for it.
std::string SystemMessage(unsigned long error);

}  // namespace tirsolet::platform
