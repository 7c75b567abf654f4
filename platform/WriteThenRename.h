// SPDX-License-Identifier: GPL-3.0-or-later
// Write-then-rename: a file's new content goes into a new file beside it, reaches the disk, and
// only then takes the file's name in one step. Whatever fails, the old file stays as it was and
// no partial file is left behind. Where the filesystem allows, the new file has no name at all
// while it is written (O_TMPFILE), so that not even a kill leaves part of it in the folder.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tirsolet::platform {

// The step at which a replacement stopped.
enum class TReplaceStep {
  Done,       // replaced and on disk
  Create,     // the new file could not be created beside the target
  Write,      // filling, giving it its mode, flushing or closing it failed
  Rename,     // it could not take the target's name
  SyncFolder  // replaced, but the folder's entry could not be flushed to disk
};

struct TReplaceResult {
  TReplaceStep Step = TReplaceStep::Done;
  int Error = 0;            // the errno of the failed step
  std::string NewFilePath;  // the new file's name while it existed (for messages)
  // The target holds the new content (SyncFolder only leaves the power-cut safety in doubt).
  bool Replaced() const { return Step == TReplaceStep::Done || Step == TReplaceStep::SyncFolder; }
};

// Creates a new file in the target's folder, hands its descriptor to `fill` (which returns 0 or
// an errno), gives it `mode`, flushes and closes it, renames it over `target` and flushes the
// folder. The new file is made without a name and given one only once it is complete and on
// disk; on a filesystem without unnamed files it is named from the start (a kill while it is
// written leaves it there). Its name is short whatever the target's, so a name near the length
// limit still works.
TReplaceResult WriteThenRename(const std::string& target, mode_t mode,
                               const std::function<int(int fd)>& fill);
// Writes `content` as above.
TReplaceResult WriteThenRename(const std::string& target, mode_t mode, const std::string& content);

// Gives the open file `fd` one more name, a new one in `folder` (".tirsolet-" and six letters),
// never one that exists; `name` receives it. The file must still have a name on that filesystem,
// or be an unnamed file (O_TMPFILE). Returns 0 or an errno (EXDEV from another filesystem).
int LinkNewName(int fd, const std::string& folder, std::string& name);

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);
// Flushes the folder that holds `path`, so that a rename into it survives a power cut: 0 or an
// errno.
int SyncFolderOf(const std::string& path);

}  // namespace tirsolet::platform
