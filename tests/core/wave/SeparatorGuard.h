// SPDX-License-Identifier: GPL-3.0-or-later
// Sets the regional separators for one test and puts the defaults back afterwards.
#pragma once

#include <string>

#include "wave/RegionalSettings.h"

class SeparatorGuard {
 public:
  SeparatorGuard(const std::string& decimal, const std::string& time) {
    SetRegionalSeparators(decimal, time);
  }
  ~SeparatorGuard() { SetRegionalSeparators(".", ":"); }
  SeparatorGuard(const SeparatorGuard&) = delete;
  SeparatorGuard& operator=(const SeparatorGuard&) = delete;
};
