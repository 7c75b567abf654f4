// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording to the name the user chose.
//
// Within one filesystem the file is renamed over the target in one step. Across filesystems it
// is copied into a new file beside the target, flushed to disk, renamed over the target, and
// only then is the original removed. Whatever fails, an existing target stays as it was and the
// recording stays where it was. The moved file gets the user's usual permissions.
#pragma once

#include <string>

namespace tirsolet::platform {

struct TMoveResult {
  bool Moved = false;  // the recording is at the target
  // Why the move failed; or, when it succeeded, a problem left behind (the original could not
  // be removed). Empty when all went well. In the user's language: it is shown as it is.
  std::string Error;
};

TMoveResult MoveFileTo(const std::string& from, const std::string& to);

}  // namespace tirsolet::platform
