// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for something that happens elsewhere (another thread, a child, the event loop), with a
// time limit: a test that would hang fails instead.
#pragma once

#include <chrono>
#include <functional>

// Checks `condition` until it holds or `limit` has passed; gives its last value. Between two
// checks it runs the wait step: a short sleep, or what SetWaitStep installed.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// What WaitUntil does between two checks (nullptr: sleep 5 ms). The Qt test main installs a step
// that runs the event loop, so that waiting lets the windows and timers work.
void SetWaitStep(std::function<void()> step);
