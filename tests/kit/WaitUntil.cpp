// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaitUntil.h"

#include <thread>
#include <utility>

namespace {

// Polls a condition against a steady-clock deadline and runs one shared, replaceable step between
// checks.
std::function<void()>& Step() {
  static std::function<void()> step;
  return step;
}

}  // namespace

void SetWaitStep(std::function<void()> step) { Step() = std::move(step); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // This last check catches a condition that came true during a step or sleep that overran the
    // limit.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    if (Step()) {
      Step()();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}
