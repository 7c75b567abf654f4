// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedModule.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace tirsolet::platform {

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr,
                        nullptr);
  return narrow;
}

}  // namespace

void* LoadModule(const std::string& path, std::string& complaint) {
  // Only the module's own folder and the system's for what it needs, never the working folder.
  HMODULE module =
      ::LoadLibraryExW(Widen(path).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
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
      std::string narrow = Narrow(path.data(), length);
      std::replace(narrow.begin(), narrow.end(), '\\', '/');
      return narrow;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace tirsolet::platform
