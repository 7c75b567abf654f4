// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LoadedLibrary.h"

#include <link.h>

#include <cstring>

namespace tirsolet::platform {

// Walks the objects mapped into this process and compares the last part of each path with
// fileName; the match is exact, so "libfoo.so" does not find "/usr/lib/libfoo.so.1".
bool IsLibraryLoaded(const std::string& fileName) {
  struct Search {
    const std::string* Name;
    bool Found;
  } search{&fileName, false};
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* wanted = static_cast<Search*>(data);
        const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const char* slash = std::strrchr(path, '/');
        const char* name = slash != nullptr ? slash + 1 : path;
        if (*wanted->Name == name) wanted->Found = true;
        // A nonzero result ends the walk at the first match.
        return wanted->Found ? 1 : 0;
      },
      &search);
  return search.Found;
}

}  // namespace tirsolet::platform
