// SPDX-License-Identifier: GPL-3.0-or-later
// Signals turned into a readable descriptor.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <string>

#include "platform/SignalPipe.h"

namespace {

using namespace tirsolet::platform;

bool Readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

std::atomic<int> gEarlierHandlerCalls{0};
void EarlierHandler(int) { ++gEarlierHandlerCalls; }

TEST(SignalPipe, TurnsItsSignalsIntoAReadableDescriptorAndGivesBackTheEarlierHandlers) {
  struct sigaction earlier {};
  earlier.sa_handler = EarlierHandler;
  sigemptyset(&earlier.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(sigaction(SIGUSR1, &earlier, &original), 0);
  {
    TSignalPipe pipe({SIGUSR1, SIGUSR2});
    EXPECT_FALSE(Readable(pipe.ReadFd()));
    EXPECT_FALSE(pipe.Drain());
    raise(SIGUSR1);
    raise(SIGUSR2);
    raise(SIGUSR1);
    EXPECT_TRUE(Readable(pipe.ReadFd()));
    EXPECT_TRUE(pipe.Drain());
    EXPECT_FALSE(Readable(pipe.ReadFd()));
    EXPECT_EQ(gEarlierHandlerCalls, 0);
    // One place for the handler to write to: a second pipe is refused, the first keeps working.
    EXPECT_THROW(TSignalPipe({SIGUSR2}), ESignalPipeError);
    raise(SIGUSR2);
    EXPECT_TRUE(pipe.Drain());
  }
  raise(SIGUSR1);
  EXPECT_EQ(gEarlierHandlerCalls, 1);
  sigaction(SIGUSR1, &original, nullptr);
  // Gone, it can be set up again; a signal it cannot handle is refused with the number.
  try {
    TSignalPipe refused({SIGKILL});
    ADD_FAILURE() << "SIGKILL cannot be handled";
  } catch (const ESignalPipeError& error) {
    EXPECT_NE(std::string(error.what()).find(std::to_string(SIGKILL)), std::string::npos);
  }
  EXPECT_NO_THROW(TSignalPipe({SIGUSR2}));
}

}  // namespace
