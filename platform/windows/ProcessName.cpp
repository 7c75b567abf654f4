// SPDX-License-Identifier: GPL-3.0-or-later
// The name a user sees in Task Manager's details: the image's file name, without its folder and
// without ".exe".
#include "platform/ProcessName.h"

#include <windows.h>

#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

std::string ProcessName(long pid) {
  if (pid <= 0) return {};
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return {};
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  const bool found = QueryFullProcessImageNameW(process, 0, path.data(), &length) != 0;
  DWORD exitCode = 0;
  // A handle can outlive its process: an ended one is no longer in the list.
  const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  CloseHandle(process);
  if (!found || !running) return {};
  path.resize(length);
  const std::size_t separator = path.find_last_of(L"\\/");
  std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
  constexpr std::wstring_view kExe = L".exe";
  if (name.size() > kExe.size() &&
      CompareStringOrdinal(name.data() + name.size() - kExe.size(), static_cast<int>(kExe.size()),
                           kExe.data(), static_cast<int>(kExe.size()), TRUE) == CSTR_EQUAL)
    name.resize(name.size() - kExe.size());
  return Narrow(name);
}

}  // namespace tirsolet::platform
