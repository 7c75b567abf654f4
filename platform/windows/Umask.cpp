// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has no file creation mask: who may read or change a new file is decided by the
// permissions that its folder passes on to it (inherited access control entries), not by mode
// bits. The mask is therefore 0, and the usual mode is what the C runtime gives a new file that
// may be read and written: 0666 (a mode without the owner's write bit would only make the file
// read-only).
#include "platform/Umask.h"

namespace tirsolet::platform {

mode_t FileCreationMask() { return 0; }

mode_t UsualFileMode() { return 0666; }

}  // namespace tirsolet::platform
