// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Utf16.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace tirsolet::platform {

namespace {

// Converts between UTF-8 and UTF-16 in two passes: a first call without an output buffer only
// measures, and a second fills a string of exactly that size. The Windows calls count in int, so
// Length() throws std::length_error for anything above INT_MAX.
int Length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long");
  return static_cast<int>(size);
}

}  // namespace

std::wstring Widen(const std::string& text) {
  // The system call rejects a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int length = Length(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = Length(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

bool IsUtf8(const std::string& text) {
  if (text.empty()) return true;
  // With this flag a malformed sequence makes the call return 0 instead of being replaced.
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), Length(text.size()),
                             nullptr, 0) > 0;
}

}  // namespace tirsolet::platform
