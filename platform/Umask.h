// SPDX-License-Identifier: GPL-3.0-or-later
// The process's file creation mask, read once when the program starts and never changed here:
// setting the mask to read it would give the files that other threads create meanwhile the
// wrong permissions. Windows has no such mask (a new file takes the permissions its folder passes
// on): there the mask is 0 and the usual mode 0666.
#pragma once

#include <sys/types.h>

namespace tirsolet::platform {

// The mask as it was at start-up.
mode_t FileCreationMask();
// The permissions that a newly created file of the user gets: 0666 less the mask.
mode_t UsualFileMode();

}  // namespace tirsolet::platform
