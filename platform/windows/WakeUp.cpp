// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WakeUp.h"

#include <windows.h>

#include <string>

namespace tirsolet::platform {

// A manual-reset event: it stays signalled until Clear(), however many waits see it.
TWakeUp::TWakeUp() : FFd(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (FFd == nullptr)
    throw std::runtime_error("Cannot create an event: Windows error " +
                             std::to_string(::GetLastError()));
}

TWakeUp::~TWakeUp() { ::CloseHandle(FFd); }

void TWakeUp::Raise() noexcept {
  if (FRaised.exchange(true)) return;
  ::SetEvent(FFd);
}

void TWakeUp::Clear() noexcept {
  ::ResetEvent(FFd);
  // Only after the reset: a Raise() that comes between the two found the flag still set and did
  // nothing, and counts as one that came before this call.
  FRaised.store(false);
}

}  // namespace tirsolet::platform
