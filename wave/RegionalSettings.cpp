// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide regional separators. Set once by the application, read by the text routines
// on any thread.
#include "wave/RegionalSettings.h"

#include <mutex>

namespace {

const char* const kDefaultDecimalSeparator = ".";
const char* const kDefaultTimeSeparator = ":";

struct Separators {
  std::mutex lock;
  std::string decimal = kDefaultDecimalSeparator;
  std::string time = kDefaultTimeSeparator;
};

// Never destroyed, so that texts made during the program's exit still find it.
Separators& Current() {
  static auto* separators = new Separators;
  return *separators;
}

}  // namespace

// An empty separator means the settings give none: the default takes its place.
void SetRegionalSeparators(const std::string& decimalSeparator, const std::string& timeSeparator) {
  Separators& s = Current();
  std::lock_guard guard(s.lock);
  s.decimal = decimalSeparator.empty() ? kDefaultDecimalSeparator : decimalSeparator;
  s.time = timeSeparator.empty() ? kDefaultTimeSeparator : timeSeparator;
}

std::string DecimalSeparator() {
  Separators& s = Current();
  std::lock_guard guard(s.lock);
  return s.decimal;
}

std::string TimeSeparator() {
  Separators& s = Current();
  std::lock_guard guard(s.lock);
  return s.time;
}

TRegionalSeparators RegionalSeparators() {
  Separators& s = Current();
  std::lock_guard guard(s.lock);
  return {s.decimal, s.time};
}
