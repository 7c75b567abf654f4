// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WakeUp.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace tirsolet::platform {

static_assert(std::atomic<bool>::is_always_lock_free, "Raise() must stay safe in a signal handler");

TWakeUp::TWakeUp() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FFd < 0)
    throw std::runtime_error(std::string("Cannot create an event descriptor: ") +
                             std::strerror(errno));
}

TWakeUp::~TWakeUp() { ::close(FFd); }

void TWakeUp::Raise() noexcept {
  if (FRaised.exchange(true)) return;
  const uint64_t one = 1;
  // A full counter (never reached in practice) still leaves the descriptor readable.
  [[maybe_unused]] ssize_t written = ::write(FFd, &one, sizeof one);
}

void TWakeUp::Clear() noexcept {
  uint64_t count = 0;
  // Nothing to read (EAGAIN) means it was not raised: lowered either way.
  [[maybe_unused]] ssize_t got = ::read(FFd, &count, sizeof count);
  // Only after the read: a Raise() that comes between the two found the flag still set and
  // wrote nothing, and counts as one that came before this call.
  FRaised.store(false);
}

}  // namespace tirsolet::platform
