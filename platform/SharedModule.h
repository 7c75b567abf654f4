// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a module (a shared library that a program opens itself, for good) and the running
// program's own file, which says where its modules are installed.
#pragma once

#include <string>

namespace tirsolet::platform {

// Loads the module at `path`, resolving all its symbols now and keeping them to itself; nullptr,
// with the loader's complaint in `complaint`, when it cannot be loaded. A module is never
// unloaded.
void* LoadModule(const std::string& path, std::string& complaint);
// The address of the exported `name` of a loaded module; nullptr when it has none.
void* ModuleSymbol(void* module, const char* name);

// The running program's own file (UTF-8, with '/' between folders on every system); empty when it
// cannot be found.
std::string ExecutablePath();

}  // namespace tirsolet::platform
