// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording on Windows. The recording is held open with a share mode that lets
// nobody else rename or delete it, so it is renamed through the handle held (which has the right
// to delete, and so to rename): the file moved is the one held, whatever its name became. Across
// volumes the copy is done here, as WriteThenRename does it, so that the target is never partial.
#include "platform/MoveFile.h"

#include <windows.h>
// After <windows.h>:
#include <aclapi.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/InProgressFile.h"
#include "platform/WriteThenRename.h"
#include "platform/windows/ErrorCodes.h"
#include "platform/windows/Handles.h"
#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// A move that failed at `step` for the system's reason `error` (an errno).
TMoveResult Failed(const std::string& step, int error) {
  return {false, step + ": " + Reason(error), error};
}

constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The full path of `path` (a rename through a handle wants one): empty when it cannot be made.
std::wstring FullPath(const std::string& path);

// A path longer than the system takes is reported as a path not found: said as the name too long
// that it is.
int ToTarget(int error, const std::string& to) {
  if (error == ENOENT && FullPath(to).size() >= MAX_PATH) return ENAMETOOLONG;
  return error;
}

// The full path of `path` (a rename through a handle wants one): empty when it cannot be made.
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  return full;
}

// Renames the file open as `handle` over `to`: 0 or the Windows error.
DWORD RenameThrough(HANDLE handle, const std::string& to) {
  const std::wstring target = FullPath(to);
  if (target.empty()) return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_NAME;
  const size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, target.data(), bytes);
  if (SetFileInformationByHandle(handle, FileRenameInfo, buffer.data(),
                                 static_cast<DWORD>(buffer.size())))
    return 0;
  return GetLastError();
}

// Across volumes, or from a file that lost its name: a new file beside the target, filled from
// the descriptor, flushed and renamed over it.
TMoveResult CopyAndReplace(int fd, const std::string& to) {
  const TReplaceResult copied =
      WriteThenRename(to, 0666, [fd](int copy) { return CopyFromStart(fd, copy); });
  if (copied.Step == TReplaceStep::Create)
    return Failed("no se pudo crear un archivo en " + FolderOf(to), ToTarget(copied.Error, to));
  if (!copied.Replaced()) return Failed("no se pudo copiar a " + to, ToTarget(copied.Error, to));
  return {true, {}};
}

// A file that lost its name but still has another one on the target's volume: linked beside the
// target, then renamed over it. False (nothing changed) when that cannot be done.
bool LinkAndReplace(int fd, const std::string& to) {
  std::string linked;
  if (LinkNewName(fd, FolderOf(to), linked) != 0) return false;
  if (!MoveFileExW(Widen(linked).c_str(), Widen(to).c_str(), kReplace)) {
    DeleteFileW(Widen(linked).c_str());
    return false;
  }
  return true;
}

// The recording was made in the user's private folder and a file renamed within a volume keeps
// the permissions it had there; the saved one takes those that its new folder gives (what a file
// created there gets): its own list is emptied and its folder's inherited again. 0 or an errno.
int InheritFromFolder(const std::string& path) {
  ACL empty{};
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return LastErrno();
  std::wstring name = Widen(path);
  const DWORD error =
      SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &empty, nullptr);
  return error == ERROR_SUCCESS ? 0 : ErrnoFromWindows(error);
}

}  // namespace

TMoveResult MoveOpenFileTo(int fd, const std::string& from, const std::string& to) {
  const HANDLE handle = static_cast<HANDLE>(HandleOf(fd));
  if (handle == nullptr) return {false, "no está abierta la grabación " + from};
  // On disk before it takes the target's name, so that a power cut never leaves a saved name
  // with an empty or partial file behind it.
  if (!FlushFileBuffers(handle)) return Failed("no se pudo escribir en disco " + from, LastErrno());
  const bool named = IsNameOf(from, fd);
  bool sameFile = false;  // the target is the held file itself, not a copy of it
  if (named) {
    DWORD error = RenameThrough(handle, to);
    // A handle without the right to delete cannot rename: the name is moved, which works when
    // the handle lets others rename the file.
    if (error == ERROR_ACCESS_DENIED && IsNameOf(from, fd) &&
        MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), kReplace))
      error = 0;
    if (error == 0) {
      sameFile = true;
    } else if (error != ERROR_NOT_SAME_DEVICE) {
      return Failed("no se pudo mover a " + to, ToTarget(ErrnoFromWindows(error), to));
    }
  } else {
    BY_HANDLE_FILE_INFORMATION held{};
    sameFile = GetFileInformationByHandle(handle, &held) && held.nNumberOfLinks > 0 &&
               LinkAndReplace(fd, to);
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
  if (IsNameOf(to, fd)) {
    if (const int error = InheritFromFolder(to))
      return {true, "no se pudieron dar a " + to + " los permisos de costumbre: " + Reason(error)};
  }
  return {true, {}};
}

TMoveResult MoveFileTo(const std::string& from, const std::string& to) {
  // Written (flushed) and renamed through this handle; others may go on reading the file.
  const HANDLE handle = CreateFileW(Widen(from).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed("no se pudo leer " + from, LastErrno());
  const TFileDescriptor file(AdoptHandle(handle));
  if (!file.IsOpen()) return Failed("no se pudo leer " + from, errno);
  return MoveOpenFileTo(file.Get(), from, to);
}

bool PathExists(const std::string& path) {
  // The attributes of the name itself: a link is not followed.
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tirsolet::platform
