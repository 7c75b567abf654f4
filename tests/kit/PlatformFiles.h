// SPDX-License-Identifier: GPL-3.0-or-later
// The system's descriptors, opened the POSIX way (PlatformFilesPosix.cpp) or the Windows way
// (PlatformFilesWindows.cpp), so that the tests of the portable behaviour (the platform layer's,
// the flow's) read the same on both; and a draw of in-progress names that the test chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platformtest {

// The file at `path` opened for reading and writing (created when missing, binary), or -1.
int OpenReadWrite(const std::string& path);
// The file at `path` opened for reading only, or -1.
int OpenReadOnly(const std::string& path);
// The descriptor's offset, or -1.
int64_t OffsetOf(int fd);
// Whether `fd` is an open descriptor.
bool IsOpenNumber(int fd);

// A draw of in-progress names that hands out the given numbers in turn, whatever the range.
inline std::function<uint64_t(uint64_t)> Draws(std::vector<uint64_t> numbers) {
  auto next = std::make_shared<std::size_t>(0);
  return [numbers, next](uint64_t) { return numbers.at((*next)++ % numbers.size()); };
}

}  // namespace platformtest
