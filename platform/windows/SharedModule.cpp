// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedModule.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

void* LoadModule(const std::string& path, std::string& complaint) {
  // Never from the working folder: a module named by its full path finds what it needs in its
  // own folder and the system's; one named by its file name alone is the system's.
  const bool full = path.size() > 2 && (path[1] == ':' || (path[0] == '/' && path[1] == '/') ||
                                        (path[0] == '\\' && path[1] == '\\'));
  const DWORD where = full ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                           : LOAD_LIBRARY_SEARCH_SYSTEM32;
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, where);
  if (module == nullptr) {
    complaint =
        path + ": cannot be loaded (Windows error " + std::to_string(::GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(module);
}

void* ModuleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

std::string ExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      std::string narrow = Narrow(std::wstring(path.data(), length));
      std::replace(narrow.begin(), narrow.end(), '\\', '/');
      return narrow;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace tirsolet::platform
