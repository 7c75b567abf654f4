// SPDX-License-Identifier: GPL-3.0-or-later
// Where recordings in progress live, and the file of one recording.
//
// The folder is $XDG_STATE_HOME/tirsolet (default ~/.local/state/tirsolet): on disk, private to
// the user (0700), and kept across restarts, so that a recording cut short by a crash or a power
// cut is still there at the next start. A recording is <folder>/<n>.wav with n drawn from 0 to
// 999, created exclusively and readable by its owner only, so that a file or a link that somebody
// left under the drawn name is never followed, emptied or overwritten: that name is drawn again.
// The recording is written through the descriptor that created the file; its name is never
// opened again for writing.
//
// The program that records into a file holds a lock on it (flock) until the recording is saved or
// discarded; a file of the folder that nobody holds is an interrupted recording.
#pragma once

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
};

// The folder of recordings in progress, created (0700, parents as needed) when missing. A
// relative or empty $XDG_STATE_HOME is ignored, as the XDG rules say; without $HOME the user's
// home folder comes from the password database. Throws EInProgressFileError naming the folder and
// the system's reason when it cannot be created.
std::string InProgressFolder();

// Draws a number from 0 to 999, reseeding the generator from a clock before the draw.
int DrawInProgressNumber();

// How many names are drawn before giving up.
constexpr int kInProgressNameTries = 200;

// Creates an empty file <folder>/<n>.wav for a new recording (mode 0600), locks it and returns
// it open. A name that exists is drawn again. Throws EInProgressFileError, naming the folder and
// the system's reason, when the file cannot be created or no free name was drawn in
// kInProgressNameTries tries.
TLockedFile CreateInProgressFile(const std::string& folder,
                                 const std::function<int()>& draw = DrawInProgressNumber);

// The files of `folder` that no running program holds, each opened and locked by us (oldest
// first). Files that are not regular (links, folders) are left out; so are files held by another
// program (a recording going on). Files that cannot be opened are put in `unopened` with the
// reason.
std::vector<TLockedFile> FindOrphans(const std::string& folder,
                                     std::vector<std::string>* unopened = nullptr);

}  // namespace tirsolet::platform
