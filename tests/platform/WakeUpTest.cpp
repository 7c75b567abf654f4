// SPDX-License-Identifier: GPL-3.0-or-later
// The wake-up of an event loop.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/WaitHandle.h"
#include "platform/WakeUp.h"

namespace {

using namespace tirsolet::platform;

bool Raised(TWaitHandle handle) { return WaitForHandle(handle, 0); }

// Raised from many threads, it wakes the loop; cleared, it stays quiet until the next raise.
TEST(WakeUp, IsReadableFromTheFirstRaiseUntilCleared) {
  TWakeUp wake;
  EXPECT_FALSE(Raised(wake.Fd()));
  std::vector<std::thread> raisers;
  for (int i = 0; i < 4; ++i)
    raisers.emplace_back([&wake] {
      for (int k = 0; k < 1000; ++k) wake.Raise();
    });
  for (std::thread& raiser : raisers) raiser.join();
  EXPECT_TRUE(Raised(wake.Fd()));
  wake.Clear();
  EXPECT_FALSE(Raised(wake.Fd()));
  wake.Clear();  // clearing a lowered one is harmless
  wake.Raise();
  EXPECT_TRUE(Raised(wake.Fd()));
}

}  // namespace
