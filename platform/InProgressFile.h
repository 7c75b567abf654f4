// SPDX-License-Identifier: GPL-3.0-or-later
// Where recordings in progress live, and the file of one recording.
//
// The folder is $XDG_STATE_HOME/tirsolet (default ~/.local/state/tirsolet): on disk, the user's
// own and private to them (0700), and kept across restarts, so that a recording cut short by a
// crash or a power cut is still there at the next start. A recording is <folder>/<n>.wav with n
// drawn from 0 to 999 (from a wider range when those are taken), created exclusively and readable
// by its owner only, so that a file or a link that somebody left under the drawn name is never
// followed, emptied or overwritten: that name is drawn again. The recording is written through
// the descriptor that created the file; its name is never opened again for writing, and what is
// saved or deleted later is the file held open, whatever became of its name.
//
// The program that records into a file holds a lock on it (flock) until the recording is saved or
// discarded; a file of the folder that nobody holds is an interrupted recording.
//
// On Windows the folder is %LOCALAPPDATA%\tirsolet (the user's own, not a link), and the lock is
// the share mode of the handle held: others may open the file to read it, but not to write,
// rename or delete it. As that handle keeps the right to rename and delete the file (a save moves
// it through the handle), a reader must let it do so: it opens the file sharing read, write and
// delete.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

class EInProgressFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file of the recordings folder and the lock that this program holds on it.
struct TLockedFile {
  std::string Path;
  TFileDescriptor Fd;  // read-write, locked
  // When it was last written, in seconds since 1970 (UTC), as VisitOrphans found it; else 0.
  int64_t LastWritten = 0;
};

// The folder of recordings in progress, created (0700, parents as needed) when missing. A
// relative or empty $XDG_STATE_HOME is ignored, as the XDG rules say; without $HOME the user's
// home folder comes from the password database. The folder, and every parent created here, must
// be a folder of the user's own and not a link: one of the user's with a wider mode is made 0700;
// anything else is refused. Throws EInProgressFileError naming the folder and what is wrong (or
// the system's reason) when it cannot be created or is refused.
std::string InProgressFolder();

// Draws a number from 0 to `largest`, reseeding the generator from a clock before the draw.
uint64_t DrawInProgressNumber(uint64_t largest = 999);

// How many names are drawn from each range before the next, wider one.
constexpr int kInProgressNameTries = 200;

// Creates an empty file <folder>/<n>.wav for a new recording (mode 0600), locks it and returns
// it open. A name that exists is drawn again: first from 0 to 999 (`draw` gets the largest number
// of the range), then, when kInProgressNameTries draws found only taken names, from ranges a
// thousand times wider each, up to 64-bit numbers, so that a folder full of files never stops a
// recording. Throws EInProgressFileError, naming the folder and the system's reason, when the file
// cannot be created (or, with a draw that keeps giving taken names, when every range is spent).
TLockedFile CreateInProgressFile(
    const std::string& folder,
    const std::function<uint64_t(uint64_t largest)>& draw = DrawInProgressNumber);

// Hands each file of `folder` that no running program holds to `visit`, oldest first, opened
// read-write and locked by us; whatever `visit` does not move out of it is closed (and unlocked)
// when it returns, so that a folder of many files needs one descriptor at a time. Only the user's
// own regular files are handed over: links, folders and other special files are passed over, and
// another user's file is put in `unopened` ("<path>: es de otro usuario") without being opened,
// changed or deleted. Files held by another program (a recording going on) are left out; files
// that cannot be opened go to `unopened` with the reason.
void VisitOrphans(const std::string& folder, const std::function<void(TLockedFile&)>& visit,
                  std::vector<std::string>* unopened = nullptr);

// Sets the time `file` was last written back to its LastWritten, after a repair wrote to it, so
// that it keeps the time it was cut off. Returns 0 or the errno.
int KeepLastWritten(const TLockedFile& file);

// Every file that VisitOrphans would hand over, kept open and locked (oldest first).
std::vector<TLockedFile> FindOrphans(const std::string& folder,
                                     std::vector<std::string>* unopened = nullptr);

// ---- The file held open, whatever became of its name.

// Whether `path` is a name of the file open as `fd`: the same device and inode, a link at `path`
// not followed.
bool IsNameOf(const std::string& path, int fd);

// Deletes `path` when it is still a name of the file open as `fd`; another file that took that
// name is left as it is. Returns 0 (also when there was nothing of ours to delete) or the errno.
int RemoveNameOf(const std::string& path, int fd);

// A file that lost its name (deleted by name, or replaced by another file) while held open as
// `fd`: its bytes are copied into a new file of `folder`, made as CreateInProgressFile makes one,
// and returned open and locked. Throws EInProgressFileError naming the folder or the new file and
// the system's reason.
TLockedFile CopyIntoNewInProgressFile(int fd, const std::string& folder);

}  // namespace tirsolet::platform
