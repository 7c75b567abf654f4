// SPDX-License-Identifier: GPL-3.0-or-later
// What the platform tests need of the system's descriptors, for POSIX (posix/) and Windows
// (windows/), so that the tests of the portable behaviour read the same on both.
#pragma once

#include <cstdint>
#include <string>

namespace platformtest {

// The file at `path` opened for reading and writing (created when missing, binary), or -1.
int OpenReadWrite(const std::string& path);
// The file at `path` opened for reading only, or -1.
int OpenReadOnly(const std::string& path);
// The descriptor's offset, or -1.
int64_t OffsetOf(int fd);
// Whether `fd` is an open descriptor.
bool IsOpenNumber(int fd);

}  // namespace platformtest
