// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MoveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/InProgressFile.h"
#include "platform/Umask.h"
#include "platform/WriteThenRename.h"

namespace tirsolet::platform {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// A move that failed at `step` for the system's reason `error` (an errno).
TMoveResult Failed(const std::string& step, int error) {
  return {false, step + ": " + Reason(error), error};
}

// Across filesystems, or from a file that lost its name: a new file beside the target, filled
// from the descriptor, flushed and renamed over it.
TMoveResult CopyAndReplace(int fd, const std::string& to) {
  const TReplaceResult copied =
      WriteThenRename(to, UsualFileMode(), [fd](int copy) { return CopyFromStart(fd, copy); });
  // A folder that could not be flushed changes nothing that the user could mend: the copy is
  // complete under its name.
  if (copied.Step == TReplaceStep::Create)
    return Failed("no se pudo crear un archivo en " + FolderOf(to), copied.Error);
  if (!copied.Replaced()) return Failed("no se pudo copiar a " + to, copied.Error);
  return {true, {}};
}

// A file that lost its name but still has another one on the target's filesystem: linked beside
// the target, then renamed over it. False (nothing changed) when that cannot be done.
bool LinkAndReplace(int fd, const std::string& to) {
  std::string linked;
  if (LinkNewName(fd, FolderOf(to), linked) != 0) return false;
  if (::rename(linked.c_str(), to.c_str()) != 0) {
    ::unlink(linked.c_str());
    return false;
  }
  SyncFolderOf(to);
  return true;
}

}  // namespace

TMoveResult MoveOpenFileTo(int fd, const std::string& from, const std::string& to) {
  if (fd < 0) return {false, "no está abierta la grabación " + from};
  // On disk before it takes the target's name, so that a power cut never leaves a saved name
  // with an empty or partial file behind it.
  if (fsync(fd) != 0) return Failed("no se pudo escribir en disco " + from, errno);
  const bool named = IsNameOf(from, fd);
  bool sameFile = false;  // the target is the held file itself, not a copy of it
  if (named) {
    if (rename(from.c_str(), to.c_str()) == 0) {
      // A folder that could not be flushed changes nothing that the user could mend.
      SyncFolderOf(to);
      sameFile = true;
    } else if (errno != EXDEV) {
      return Failed("no se pudo mover a " + to, errno);
    }
  } else {
    struct stat held {};
    sameFile = fstat(fd, &held) == 0 && held.st_nlink > 0 && LinkAndReplace(fd, to);
  }
  if (!sameFile) {
    const TMoveResult copied = CopyAndReplace(fd, to);
    if (!copied.Moved) return copied;
    // The original goes only once the copy is complete, and only while the name still leads to
    // it: a file that took its name stays.
    if (named) {
      if (const int error = RemoveNameOf(from, fd)) {
        return {true, "la copia en " + to + " está completa, pero no se pudo borrar " + from +
                          ": " + Reason(error)};
      }
    }
    return copied;
  }
  // The recording was private to its owner; the saved one gets the usual permissions. Permissions
  // that stayed private are worth saying.
  if (fchmod(fd, UsualFileMode()) != 0)
    return {true, "no se pudieron dar a " + to + " los permisos de costumbre: " + Reason(errno)};
  return {true, {}};
}

TMoveResult MoveFileTo(const std::string& from, const std::string& to) {
  const TFileDescriptor file(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.IsOpen()) return Failed("no se pudo leer " + from, errno);
  return MoveOpenFileTo(file.Get(), from, to);
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace tirsolet::platform
