// SPDX-License-Identifier: GPL-3.0-or-later
// Text at the edge of the Windows units: the platform interface speaks UTF-8, the system's W calls
// speak UTF-16.
#pragma once

#include <string>

namespace tirsolet::platform {

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Widen(const std::string& text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(const std::wstring& text);
// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text);

}  // namespace tirsolet::platform
