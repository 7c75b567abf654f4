// SPDX-License-Identifier: GPL-3.0-or-later
// Write-then-rename on Windows. The new file has a short hidden name beside the target and is
// marked for deletion while it is written, so that a process killed meanwhile leaves nothing
// behind (the system deletes it when it closes the process's handles); once it is complete and
// flushed it is kept, closed and moved over the target (MoveFileExW, replacing, write-through).
#include "platform/WriteThenRename.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/windows/ErrorCodes.h"
#include "platform/windows/Handles.h"
#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

constexpr const char* kNewFilePrefix = ".tirsolet-";

// Six letters for a new name.
std::string Letters() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ GetCurrentProcessId()));
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  std::string letters;
  for (int i = 0; i < 6; ++i) letters += kLetters[letter(generator)];
  return letters;
}

std::string NewName(const std::string& folder) {
  const std::string separator = !folder.empty() && IsSeparator(folder.back()) ? "" : "\\";
  return folder + separator + kNewFilePrefix + Letters();
}

bool SetDeleteOnClose(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    // "C:name" is in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  // The root of a drive ("C:\") or of the current drive ("\") keeps its separator.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// NTFS journals its metadata: a rename done with MOVEFILE_WRITE_THROUGH is on disk when it
// returns, and a folder cannot be flushed on its own. Nothing is left to do.
int SyncFolderOf(const std::string&) { return 0; }

int LinkNewName(int fd, const std::string& folder, std::string& name) {
  const HANDLE handle = static_cast<HANDLE>(HandleOf(fd));
  if (handle == nullptr) return EBADF;
  // A hard link needs a name of the file: the one it has now.
  std::vector<wchar_t> current(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, current.data(), static_cast<DWORD>(current.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      const DWORD error = GetLastError();
      // A file without a name (deleted while held open) cannot be linked.
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                 ? ENOENT
                 : ErrnoFromWindows(error);
    }
    if (length < current.size()) break;
    current.resize(length + 1);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = NewName(folder);
    if (CreateHardLinkW(Widen(name).c_str(), current.data(), nullptr)) {
      // The name read above may have gone to another file meanwhile: the new name must lead to
      // the file held.
      const HANDLE linked =
          CreateFileW(Widen(name).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      BY_HANDLE_FILE_INFORMATION a{};
      BY_HANDLE_FILE_INFORMATION b{};
      const bool same = linked != INVALID_HANDLE_VALUE && GetFileInformationByHandle(linked, &a) &&
                        GetFileInformationByHandle(handle, &b) &&
                        a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                        a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
      if (linked != INVALID_HANDLE_VALUE) CloseHandle(linked);
      if (same) return 0;
      DeleteFileW(Widen(name).c_str());
      return ENOENT;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return ErrnoFromWindows(error);
  }
  return EEXIST;
}

TReplaceResult WriteThenRename(const std::string& target, mode_t,
                               const std::function<int(int fd)>& fill) {
  // The mode is not used: a new file takes the permissions that its folder passes on, as every
  // file created there does.
  TReplaceResult result;
  const std::string folder = FolderOf(target);
  std::string newFile;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    newFile = NewName(folder);
    handle = CreateFileW(Widen(newFile).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    result.Step = TReplaceStep::Create;
    result.Error = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : LastErrno();
    return result;
  }
  result.NewFilePath = newFile;
  // Deleted when closed unless kept below: no partial file survives a kill.
  if (!SetDeleteOnClose(handle, true)) {
    result.Step = TReplaceStep::Create;
    result.Error = LastErrno();
    CloseHandle(handle);
    DeleteFileW(Widen(newFile).c_str());
    return result;
  }
  TFileDescriptor fd(AdoptHandle(handle));
  if (!fd.IsOpen()) {
    result.Step = TReplaceStep::Create;
    result.Error = errno;
    return result;  // the handle was closed, and the file with it
  }
  int error = fill(fd.Get());
  if (error == 0 && !FlushFileBuffers(handle)) error = LastErrno();
  if (error == 0 && !SetDeleteOnClose(handle, false)) error = LastErrno();
  if (error != 0) {
    fd.Close();  // marked for deletion: closing removes it
    result.Step = TReplaceStep::Write;
    result.Error = error;
    return result;
  }
  if (const int closed = fd.Close()) {
    DeleteFileW(Widen(newFile).c_str());
    result.Step = TReplaceStep::Write;
    result.Error = closed;
    return result;
  }
  if (!MoveFileExW(Widen(newFile).c_str(), Widen(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    result.Error = LastErrno();
    result.Step = TReplaceStep::Rename;
    DeleteFileW(Widen(newFile).c_str());
    return result;
  }
  return result;
}

TReplaceResult WriteThenRename(const std::string& target, mode_t mode, const std::string& content) {
  return WriteThenRename(
      target, mode, [&content](int fd) { return WriteAll(fd, content.data(), content.size()); });
}

}  // namespace tirsolet::platform
