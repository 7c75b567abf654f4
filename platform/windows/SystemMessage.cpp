// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/SystemMessage.h"

#include <windows.h>

#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

// Asks Windows for the text of an error code, trims its ending and converts it to UTF-8, falling
// back to the number when nothing is left.
std::string SystemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  // The system allocated this buffer, so it is freed once copied; LocalFree accepts the null of a
  // failed call.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(error);
  return Narrow(text);
}

}  // namespace tirsolet::platform
