// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings in progress on Windows. The folder is %LOCALAPPDATA%\tirsolet: the user's own
// and kept across restarts. A recording is created exclusively (CREATE_NEW) and held open with a
// share mode that lets others read it but neither write, rename nor delete it; that open handle is
// the lock. A file of the folder that can be opened for writing with the same share mode is held
// by nobody: an interrupted recording.
#include "platform/InProgressFile.h"

#include <windows.h>
// After <windows.h>:
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/InProgressFileSystem.h"
#include "platform/windows/ErrorCodes.h"
#include "platform/windows/Handles.h"
#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

namespace {

std::string Reason(int error) { return std::strerror(error); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

// A handle closed with its owner.
struct THandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using THandle = std::unique_ptr<void, THandleCloser>;

THandle Own(HANDLE handle) { return THandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// Who owns what this program creates: the user, or the token's default owner (an administrator's
// files may be given to the Administrators group).
struct TUser {
  std::unique_ptr<char[]> User;
  std::unique_ptr<char[]> DefaultOwner;
  bool Known = false;
};

std::unique_ptr<char[]> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
  DWORD size = 0;
  GetTokenInformation(token, part, nullptr, 0, &size);
  if (size == 0) return nullptr;
  auto buffer = std::make_unique<char[]>(size);
  if (!GetTokenInformation(token, part, buffer.get(), size, &size)) return nullptr;
  return buffer;
}

const TUser& CurrentUser() {
  static const TUser user = [] {
    TUser found;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return found;
    found.User = TokenPart(token, TokenUser);
    found.DefaultOwner = TokenPart(token, TokenOwner);
    CloseHandle(token);
    found.Known = found.User != nullptr && found.DefaultOwner != nullptr;
    return found;
  }();
  return user;
}

bool IsUsersSid(PSID owner) {
  const TUser& user = CurrentUser();
  if (!user.Known || owner == nullptr) return false;
  return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.User.get())->User.Sid) ||
         EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(user.DefaultOwner.get())->Owner);
}

// 0 and whether the object is the user's own, or the errno of the query. `byName` is a path
// (the object itself, a link not followed) or, when empty, `handle` is asked.
int IsUsersOwn(HANDLE handle, const std::string& byName, bool& own) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = Widen(byName);
  const DWORD error =
      byName.empty()
          ? GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor)
          : GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return ErrnoFromWindows(error);
  own = IsUsersSid(owner);
  LocalFree(descriptor);
  return 0;
}

// Checks a folder of recordings (or a parent created for it): a folder of the user's own, not a
// link or any other reparse point. Throws naming the folder and what is wrong. Its permissions are
// those that it inherits in the user's profile: private to the user.
void CheckOwnFolder(const std::string& path) {
  const auto refuse = [&path](const std::string& problem) {
    return EInProgressFileError("No se puede grabar en la carpeta " + path + ": " + problem);
  };
  // Opened as itself (a link is not followed), and examined through that handle.
  const THandle folder = Own(
      CreateFileW(Widen(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) throw refuse("no se pudo examinar (" + Reason(LastErrno()) + ")");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info))
    throw refuse("no se pudo examinar (" + Reason(LastErrno()) + ")");
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    throw refuse("es un enlace, no una carpeta");
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) throw refuse("no es una carpeta");
  bool own = false;
  if (const int error = IsUsersOwn(folder.get(), {}, own))
    throw refuse("no se pudo saber de quién es (" + Reason(error) + ")");
  if (!own) throw refuse("es de otro usuario");
}

// Creates the folder and its missing parents; the folder itself and each one created are then
// checked as the user's own.
void CreateFolders(const std::string& path) {
  std::vector<std::string> created;
  // The first separator after the root (C:\, \\server\share\) starts the parts to create.
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    start = 2;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    start = path.find_first_of("\\/", 2);
    start = start == std::string::npos ? path.size() : path.find_first_of("\\/", start + 1);
  }
  for (size_t end = start; end != std::string::npos && end < path.size();) {
    end = path.find_first_of("\\/", end + 1);
    const std::string part = path.substr(0, end);
    if (CreateDirectoryW(Widen(part).c_str(), nullptr)) {
      created.push_back(part);
    } else if (const DWORD error = GetLastError();
               error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
      // A drive's root answers ERROR_ACCESS_DENIED: it is there.
      throw EInProgressFileError("No se pudo crear la carpeta de las grabaciones " + path + ": " +
                                 Reason(ErrnoFromWindows(error)));
    }
  }
  for (const std::string& folder : created) CheckOwnFolder(folder);
  if (created.empty() || created.back() != path) CheckOwnFolder(path);
}

// Opens a recording for writing with the share mode that is its lock: others may read it, never
// write, rename or delete it. DELETE lets the holder rename the file through the handle when it
// is saved, or delete it; WRITE_DAC gives the saved file the permissions of its new folder.
HANDLE OpenHeld(const std::string& path, DWORD disposition) {
  return CreateFileW(Widen(path).c_str(),
                     GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                     FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

int64_t TimeOf(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime);
}

}  // namespace

std::string InProgressFolder() {
  // %LOCALAPPDATA% as the environment gives it (the same folder as the shell's in a user's
  // session, and the single instance's base too), else the shell's known folder. A relative value
  // is ignored.
  std::string base;
  if (const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0); length > 1) {
    std::wstring local(length, L'\0');
    local.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), length));
    const bool absolute =
        (local.size() > 2 && local[1] == L':' && IsSeparator(char(local[2]))) ||
        (local.size() > 1 && IsSeparator(char(local[0])) && IsSeparator(char(local[1])));
    if (absolute) base = Narrow(local);
  }
  if (base.empty()) {
    PWSTR known = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &known);
    if (SUCCEEDED(result) && known != nullptr) base = Narrow(known);
    CoTaskMemFree(known);
  }
  if (base.empty())
    throw EInProgressFileError(
        "No se sabe cuál es la carpeta de datos locales del usuario (LOCALAPPDATA)");
  while (base.size() > 3 && IsSeparator(base.back())) base.pop_back();
  const std::string folder = Joined(base, "tirsolet");
  CreateFolders(folder);
  return folder;
}

namespace detail {

bool CreateHeldFile(const std::string& folder, const std::string& name, TLockedFile& file) {
  const std::string path = Joined(folder, name);
  // CREATE_NEW: whatever has the name (a file, a link, a dangling link) is left as it is.
  const HANDLE handle = OpenHeld(path, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    throw EInProgressFileError("No se pudo crear el archivo temporal " + path + ": " +
                               Reason(ErrnoFromWindows(error)));
  }
  TFileDescriptor fd(AdoptHandle(handle));
  if (!fd.IsOpen()) {
    const int error = errno;
    DeleteFileW(Widen(path).c_str());
    throw EInProgressFileError("No se pudo abrir el archivo temporal " + path + ": " +
                               Reason(error));
  }
  file = {path, std::move(fd)};
  return true;
}

}  // namespace detail

void VisitOrphans(const std::string& folder, const std::function<void(TLockedFile&)>& visit,
                  std::vector<std::string>* unopened) {
  const auto note = [unopened](const std::string& problem) {
    if (unopened != nullptr) unopened->push_back(problem);
  };
  struct TFound {
    std::string Path;
    int64_t Changed;
  };
  std::vector<TFound> found;
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = FindFirstFileW(Widen(Joined(folder, "*")).c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      note(folder + ": " + Reason(ErrnoFromWindows(error)));
    return;
  }
  // Listed first, by their own entries (no link followed), so that the files are then opened one
  // at a time, oldest first.
  do {
    // A link (any reparse point), a folder or a device is nothing of ours.
    if (entry.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
      continue;
    found.push_back({Joined(folder, Narrow(entry.cFileName)), TimeOf(entry.ftLastWriteTime)});
  } while (FindNextFileW(listing, &entry));
  const DWORD ended = GetLastError();
  FindClose(listing);
  if (ended != ERROR_NO_MORE_FILES) note(folder + ": " + Reason(ErrnoFromWindows(ended)));
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    if (a.Changed != b.Changed) return a.Changed < b.Changed;
    return a.Path < b.Path;
  });
  for (const TFound& item : found) {
    // Another user's file is never opened: it is not ours to repair or delete.
    bool own = false;
    if (const int error = IsUsersOwn(nullptr, item.Path, own)) {
      if (error != ENOENT) note(item.Path + ": " + Reason(error));
      continue;
    }
    if (!own) {
      note(item.Path + ": es de otro usuario");
      continue;
    }
    const HANDLE handle = OpenHeld(item.Path, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // Held by a recording going on (or opened by somebody who does not let it be written).
      if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) continue;
      if (error != ERROR_FILE_NOT_FOUND) note(item.Path + ": " + Reason(ErrnoFromWindows(error)));
      continue;
    }
    // FILETIME counts 100 ns from 1601: seconds from 1970.
    TLockedFile file{item.Path, TFileDescriptor(AdoptHandle(handle)),
                     item.Changed / 10000000 - 11644473600};
    if (!file.Fd.IsOpen()) {
      note(item.Path + ": " + Reason(errno));
      continue;
    }
    // What was opened is checked again: the name may lead elsewhere by now.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      note(item.Path + ": " + Reason(LastErrno()));
      continue;
    }
    if (info.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
      continue;
    if (const int error = IsUsersOwn(handle, {}, own)) {
      note(item.Path + ": " + Reason(error));
      continue;
    }
    if (!own) {
      note(item.Path + ": es de otro usuario");
      continue;
    }
    visit(file);
  }
}

bool IsNameOf(const std::string& path, int fd) {
  const HANDLE held = static_cast<HANDLE>(HandleOf(fd));
  if (held == nullptr) return false;
  // Opened for its attributes only, which no share mode refuses; a link is not followed.
  const THandle named = Own(
      CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return named && GetFileInformationByHandle(named.get(), &a) &&
         GetFileInformationByHandle(held, &b) &&
         !(a.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

int KeepLastWritten(const TLockedFile& file) {
  // FILETIME counts 100 ns from 1601.
  const uint64_t ticks = (static_cast<uint64_t>(file.LastWritten) + 11644473600) * 10000000;
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(static_cast<HANDLE>(HandleOf(file.Fd.Get())), nullptr, nullptr, &written)
             ? 0
             : LastErrno();
}

int RemoveNameOf(const std::string& path, int fd) {
  if (!IsNameOf(path, fd)) return 0;
  // Deleted through the handle held, which is the only one allowed to while it lets nobody else
  // delete the file; the name goes when the last handle on the file is closed. A handle opened
  // without the right to delete asks by name.
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  if (SetFileInformationByHandle(static_cast<HANDLE>(HandleOf(fd)), FileDispositionInfo, &dispose,
                                 sizeof dispose))
    return 0;
  if (DeleteFileW(Widen(path).c_str())) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoFromWindows(error);
}

TLockedFile CopyIntoNewInProgressFile(int fd, const std::string& folder) {
  TLockedFile copy = CreateInProgressFile(folder);
  int error = CopyFromStart(fd, copy.Fd.Get());
  if (error == 0 && !FlushFileBuffers(static_cast<HANDLE>(HandleOf(copy.Fd.Get()))))
    error = LastErrno();
  if (error != 0) {
    RemoveNameOf(copy.Path, copy.Fd.Get());
    throw EInProgressFileError("No se pudo copiar la grabación en " + copy.Path + ": " +
                               Reason(error));
  }
  return copy;
}

}  // namespace tirsolet::platform
