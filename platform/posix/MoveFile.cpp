// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MoveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Umask.h"
#include "platform/WriteThenRename.h"

namespace tirsolet::platform {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Copies every byte of `from` into `to`; returns 0 or the errno of the failure.
int CopyContent(int from, int to) {
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t got = read(from, block.data(), block.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error = WriteAll(to, block.data(), static_cast<size_t>(got))) return error;
  }
}

// Across filesystems: a new file beside the target, filled, flushed and renamed over it.
TMoveResult CopyAndReplace(const std::string& from, const std::string& to) {
  const TFileDescriptor input(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!input.IsOpen()) return {false, "no se pudo leer " + from + ": " + Reason(errno)};

  const TReplaceResult copied = WriteThenRename(
      to, UsualFileMode(), [&input](int fd) { return CopyContent(input.Get(), fd); });
  // A folder that could not be flushed changes nothing that the user could mend: the copy is
  // complete under its name.
  if (copied.Step == TReplaceStep::Create)
    return {false, "no se pudo crear un archivo en " + FolderOf(to) + ": " + Reason(copied.Error)};
  if (!copied.Replaced()) return {false, "no se pudo copiar a " + to + ": " + Reason(copied.Error)};
  if (unlink(from.c_str()) != 0) {
    return {true, "la copia en " + to + " está completa, pero no se pudo borrar " + from + ": " +
                      Reason(errno)};
  }
  return {true, {}};
}

}  // namespace

TMoveResult MoveFileTo(const std::string& from, const std::string& to) {
  int error = 0;
  {
    // On disk before it takes the target's name, so that a power cut never leaves a saved name
    // with an empty or partial file behind it. The recording was private to its owner; the saved
    // one gets the usual permissions.
    const TFileDescriptor file(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.IsOpen()) return {false, "no se pudo leer " + from + ": " + Reason(errno)};
    if (fsync(file.Get()) != 0)
      return {false, "no se pudo escribir en disco " + from + ": " + Reason(errno)};
    if (rename(from.c_str(), to.c_str()) == 0) {
      // A folder that could not be flushed changes nothing that the user could mend; permissions
      // that stayed private are worth saying.
      SyncFolderOf(to);
      if (fchmod(file.Get(), UsualFileMode()) != 0)
        return {true,
                "no se pudieron dar a " + to + " los permisos de costumbre: " + Reason(errno)};
      return {true, {}};
    }
    error = errno;
  }
  if (error != EXDEV) return {false, "no se pudo mover a " + to + ": " + Reason(error)};
  return CopyAndReplace(from, to);
}

}  // namespace tirsolet::platform
