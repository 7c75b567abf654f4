// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>

#include "PlatformFiles.h"

namespace platformtest {

// Does the same through the Windows C runtime: UTF-8 paths are opened by their wide form, in
// binary mode so that line ends stay as they are, and children do not inherit the descriptors.
int OpenReadWrite(const std::string& path) {
  return ::_wopen(std::filesystem::u8path(path).c_str(),
                  _O_CREAT | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int OpenReadOnly(const std::string& path) {
  return ::_wopen(std::filesystem::u8path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int64_t OffsetOf(int fd) { return ::_lseeki64(fd, 0, SEEK_CUR); }

bool IsOpenNumber(int fd) { return ::_get_osfhandle(fd) != -1; }

}  // namespace platformtest
