// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedModule.h"

#include <dlfcn.h>
#include <unistd.h>

namespace tirsolet::platform {

// Loads modules and looks up their symbols through the dynamic loader, and finds the running
// executable's path through /proc.
void* LoadModule(const std::string& path, std::string& complaint) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    complaint = reason != nullptr ? reason : path + ": cannot be loaded";
  }
  return module;
}

void* ModuleSymbol(void* module, const char* name) { return ::dlsym(module, name); }

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a result that fills the whole buffer counts as
  // failure.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

}  // namespace tirsolet::platform
