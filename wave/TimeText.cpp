// SPDX-License-Identifier: GPL-3.0-or-later
// Clock-style texts of a time in milliseconds.
#include "wave/RegionalSettings.h"
#include "wave/WaveUtils.h"

namespace {

// At least two digits, with a leading zero.
std::string TwoDigits(uint32_t value) {
  // From 100 on, the tens would no longer be a single digit, so the number is written in full; 7
  // gives "07".
  if (value >= 100) return std::to_string(value);
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Picks the shortest form that still shows the largest nonzero unit: with tfAuto, 65000 ms has no
// hours but one minute and becomes tfMinSec, "1:05" with the default separator.
TTimeTextFormat ResolveAutomatic(TTimeTextFormat format, uint32_t hours, uint32_t minutes) {
  if (format == tfAutoHundredths) {
    return hours > 0 ? tfHourMinSecHundredths : minutes > 0 ? tfMinSecHundredths : tfSecHundredths;
  }
  if (format == tfAuto) return hours > 0 ? tfHourMinSec : minutes > 0 ? tfMinSec : tfSec;
  return format;
}

}  // namespace

std::string MillisecondsToText(uint32_t milliseconds, TTimeTextFormat format) {
  // Each unit truncates; nothing is carried upward (999 ms is 0.99, never 1.00).
  const uint32_t hundredths = milliseconds / 10;
  // These are running totals, not remainders, so a form without hours shows all minutes: 3725000
  // ms is 62:05 as tfMinSec and 1:02:05 as tfHourMinSec.
  const uint32_t seconds = hundredths / 100;
  const uint32_t minutes = seconds / 60;
  const uint32_t hours = minutes / 60;

  // One call fetches both separators, so a change on another thread cannot mix old and new in one
  // text.
  const TRegionalSeparators separators = RegionalSeparators();
  const std::string& time = separators.time;
  const std::string fraction = separators.decimal + TwoDigits(hundredths % 100);

  switch (ResolveAutomatic(format, hours, minutes)) {
    case tfHourMinSecHundredths:
      return std::to_string(hours) + time + TwoDigits(minutes % 60) + time +
             TwoDigits(seconds % 60) + fraction;
    case tfHourMinSec:
      return std::to_string(hours) + time + TwoDigits(minutes % 60) + time +
             TwoDigits(seconds % 60);
    case tfMinSecHundredths:
      return std::to_string(minutes) + time + TwoDigits(seconds % 60) + fraction;
    case tfMinSec:
      return std::to_string(minutes) + time + TwoDigits(seconds % 60);
    case tfSecHundredths:
      return std::to_string(seconds) + fraction;
    case tfSec:
      return std::to_string(seconds);
    default:
      // Any other format value gives the plain count of milliseconds.
      return std::to_string(milliseconds);
  }
}
