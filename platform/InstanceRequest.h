// SPDX-License-Identifier: GPL-3.0-or-later
// What a later start and the running instance say to each other (SingleInstance.h), the same on
// every system: one line that asks the running instance to show itself, and one line of answer.
// Not for use outside the platform layer.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace tirsolet::platform::detail {

inline constexpr char kInstanceRequest[] = "globo\n";
inline constexpr char kInstanceAnswer[] = "ok\n";
// A connection that sent this much without ending its line is not one of ours.
inline constexpr std::size_t kLongestInstanceRequest = 64;

enum class TInstanceRequest {
  Incomplete,  // no whole line yet: read on
  Refused,     // too long without a line, or another line: close without an answer
  Show,        // the request: run it, answer, close
};

inline TInstanceRequest ReadInstanceRequest(const std::string& received) {
  if (received.find('\n') == std::string::npos) {
    return received.size() > kLongestInstanceRequest ? TInstanceRequest::Refused
                                                     : TInstanceRequest::Incomplete;
  }
  return received == kInstanceRequest ? TInstanceRequest::Show : TInstanceRequest::Refused;
}

// Runs the request's work and counts it. A failure is kept in `failure` (the first one) for the
// caller to raise once the connection is answered: the asking start is not left waiting for what
// failed here.
inline void RunInstanceRequest(const std::function<void()>& onRequest, unsigned& requests,
                               std::exception_ptr& failure) {
  ++requests;
  try {
    if (onRequest) onRequest();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace tirsolet::platform::detail
