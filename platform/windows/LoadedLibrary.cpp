// SPDX-License-Identifier: GPL-3.0-or-later
// The modules mapped into the process, compared by file name as Windows compares names: without
// regard to case.
#include "platform/LoadedLibrary.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <vector>

#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

namespace {

// Lists the handles of the process's modules, cuts each one's path down to its file name and looks
// for the wanted name among them. The path buffer and the handle list both grow until the system's
// answer fits.
std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A cut-off path gives back the full buffer size, so only a smaller length means a whole path.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace

bool IsLibraryLoaded(const std::string& fileName) {
  const std::wstring wanted = Widen(fileName);
  // A name with a folder could never match, since the folders are cut off below.
  if (wanted.empty() || wanted.find_first_of(L"\\/") != std::wstring::npos) return false;
  const HANDLE process = GetCurrentProcess();
  std::vector<HMODULE> modules(256);
  for (;;) {
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed))
      return false;
    if (needed <= modules.size() * sizeof(HMODULE)) {
      modules.resize(needed / sizeof(HMODULE));
      break;
    }
    // Room for 16 more, in case modules load before the next call: 300 found means asking again
    // with 316.
    modules.resize(needed / sizeof(HMODULE) + 16);
  }
  for (const HMODULE module : modules) {
    // Empty when the path cannot be read, which never equals the non-empty wanted name.
    const std::wstring name = ModuleFileName(module);
    if (CompareStringOrdinal(name.data(), static_cast<int>(name.size()), wanted.data(),
                             static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

}  // namespace tirsolet::platform
