// SPDX-License-Identifier: GPL-3.0-or-later
// errno values are the currency of the platform interface: the Windows units turn the system's
// error codes (GetLastError) into them here, and nowhere else.
#pragma once

namespace tirsolet::platform {

// The errno for a Windows error code; EIO for one without a closer match (never 0, so that a
// failure is never taken for success).
int ErrnoFromWindows(unsigned long error);

// ErrnoFromWindows(GetLastError()).
int LastErrno();

}  // namespace tirsolet::platform
