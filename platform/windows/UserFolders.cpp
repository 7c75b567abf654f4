// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own folders on Windows: the profile and the music folder as the shell names them.
#include "platform/UserFolders.h"

#include <windows.h>
// After <windows.h>:
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

namespace {

// A folder that the shell knows, as it is now (not created); empty when it has none.
std::string KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr)
    folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

bool IsFolder(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

std::string HomeFolder() {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  if (profile != nullptr && *profile != L'\0') return Narrow(profile);
  return KnownFolder(FOLDERID_Profile);
}

std::string MusicFolder() {
  const std::string music = WithoutTrailingSeparators(KnownFolder(FOLDERID_Music));
  // A music folder that the user pointed at the profile itself is none.
  if (music.empty() || music == WithoutTrailingSeparators(HomeFolder()) || !IsFolder(music))
    return {};
  return music;
}

}  // namespace tirsolet::platform
