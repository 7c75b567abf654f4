// SPDX-License-Identifier: GPL-3.0-or-later
// What each system's in-progress file unit (posix/, windows/) gives the part that every system
// shares (InProgressFile.cpp): not for use outside the platform layer.
#pragma once

#include <string>

#include "platform/InProgressFile.h"

namespace tirsolet::platform::detail {

// Creates the file `name` of `folder` exclusively for a new recording, readable by its owner
// only, and holds it as a recording in progress: true with it in `file`; false when something
// already has that name (nothing there is followed or changed). Throws EInProgressFileError,
// naming the file and the system's reason, for any other failure.
bool CreateHeldFile(const std::string& folder, const std::string& name, TLockedFile& file);

}  // namespace tirsolet::platform::detail
