// SPDX-License-Identifier: GPL-3.0-or-later
// A wake-up for an event loop: any thread raises it, and a descriptor (an event's handle on
// Windows) stays readable until the loop clears it. Raising it many times before the loop looks
// wakes the loop once.
#pragma once

#include <atomic>
#include <stdexcept>

#include "platform/WaitHandle.h"

namespace tirsolet::platform {

class TWakeUp {
 public:
  // Throws std::runtime_error with the system's reason when no descriptor can be had.
  TWakeUp();
  ~TWakeUp();
  TWakeUp(const TWakeUp&) = delete;
  TWakeUp& operator=(const TWakeUp&) = delete;

  // Readable (signalled) while raised; for poll(2) or an event loop's notifier.
  TWaitHandle Fd() const { return FFd; }
  // Any thread; safe in a signal handler.
  void Raise() noexcept;
  // Lowers it: raised again only by a later Raise().
  void Clear() noexcept;

 private:
  TWaitHandle FFd;
  // Set while the descriptor is known to be readable: raising it again then costs no call.
  std::atomic<bool> FRaised{false};
};

}  // namespace tirsolet::platform
