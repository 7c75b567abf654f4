// SPDX-License-Identifier: GPL-3.0-or-later
#include "Environment.h"

#include <cstdlib>

EnvOverride::EnvOverride(std::string name, const std::optional<std::string>& value)
    : FName(std::move(name)) {
  if (const char* old = std::getenv(FName.c_str())) FOld = old;
  Apply(value);
}

EnvOverride::~EnvOverride() { Apply(FOld); }

void EnvOverride::Apply(const std::optional<std::string>& value) const {
#ifdef _WIN32
  // An empty value unsets the variable on Windows: there is no empty one.
  ::_putenv_s(FName.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(FName.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(FName.c_str());
  }
#endif
}
