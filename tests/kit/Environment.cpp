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
  if (value) {
    ::setenv(FName.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(FName.c_str());
  }
}
