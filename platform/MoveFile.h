// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording to the name the user chose.
//
// Within one filesystem the file is renamed over the target in one step. Across filesystems it
// is copied into a new file beside the target (unnamed while it is written, where the filesystem
// allows), flushed to disk, renamed over the target, and only then is the original removed.
// Whatever fails, an existing target stays as it was and the recording stays where it was. The
// moved file gets the user's usual permissions.
#pragma once

#include <string>

namespace tirsolet::platform {

struct TMoveResult {
  bool Moved = false;  // the recording is at the target
  // Why the move failed; or, when it succeeded, a problem left behind (the original could not
  // be removed). Empty when all went well. In the user's language: it is shown as it is.
  std::string Error;
  // The system's error number (errno, whatever the system) of a failed move; 0 when it moved or
  // the reason is none of the system's.
  int Code = 0;
};

// Moves the file open as `fd`, known by the name `from`, to `to`. The name is moved only while it
// still leads to that very file (the same device and inode, a link not followed); otherwise (the
// file was deleted or renamed, another file took its name) the file is saved from the descriptor:
// linked to `to` where it still has a name on that filesystem, else copied from its first byte.
// A file that took the name `from` is never taken for it, and is left as it is.
TMoveResult MoveOpenFileTo(int fd, const std::string& from, const std::string& to);

// The same for the file named `from`, opened here.
TMoveResult MoveFileTo(const std::string& from, const std::string& to);

// Whether something has the name `path` (a link counts as itself and is not followed): the
// question a save asks before it replaces what is there.
bool PathExists(const std::string& path);

}  // namespace tirsolet::platform
