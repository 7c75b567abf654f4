// SPDX-License-Identifier: GPL-3.0-or-later
// The user's regional decimal and time separators, read at every call by the text routines.
// The application sets them from the system locale; until then they are "." and ":".
#pragma once

#include <string>

void SetRegionalSeparators(const std::string& decimalSeparator, const std::string& timeSeparator);
std::string DecimalSeparator();
std::string TimeSeparator();

// Both at once, as one consistent pair.
struct TRegionalSeparators {
  std::string decimal;
  std::string time;
};
TRegionalSeparators RegionalSeparators();
