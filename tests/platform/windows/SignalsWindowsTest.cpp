// SPDX-License-Identifier: GPL-3.0-or-later
// The console's control events reach the signal pipe's handle, only for the signals it was given,
// and the handlers before it have them back once it goes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

#include "platform/SignalPipe.h"
#include "platform/WaitHandle.h"

namespace {

using namespace tirsolet::platform;

// The test's own handler, there before the pipe: it takes the events that the pipe lets pass
// (instead of the default action, which would end the test) and sets its own event for them.
HANDLE gEarlierSaw = nullptr;
BOOL WINAPI EarlierHandler(DWORD) {
  SetEvent(gEarlierSaw);
  return TRUE;
}

class ConsoleEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // A console of the test's own to raise the events on: the events reach no other program
    // (the test runner's console would pass them to the runner too). Ctrl+C is not ignored.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    SetConsoleCtrlHandler(nullptr, FALSE);
    gEarlierSaw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(gEarlierSaw, nullptr);
    ASSERT_TRUE(SetConsoleCtrlHandler(EarlierHandler, TRUE));
  }
  void TearDown() override {
    SetConsoleCtrlHandler(EarlierHandler, FALSE);
    CloseHandle(gEarlierSaw);
  }
  // Raises `event` on the console; true when the earlier handler saw it.
  static bool RaiseAndSeeEarlier(DWORD event) {
    ResetEvent(gEarlierSaw);
    if (!GenerateConsoleCtrlEvent(event, 0)) {
      ADD_FAILURE() << "GenerateConsoleCtrlEvent: " << GetLastError();
      return false;
    }
    return WaitForSingleObject(gEarlierSaw, 200) == WAIT_OBJECT_0;
  }
};

TEST_F(ConsoleEvents, ReachTheHandleOnlyForTheGivenSignalsAndGoBackToTheEarlierHandlers) {
  {
    TSignalPipe pipe({SIGINT, SIGTERM});
    EXPECT_FALSE(WaitForHandle(pipe.ReadFd(), 0));
    EXPECT_FALSE(pipe.Drain());
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    EXPECT_TRUE(WaitForHandle(pipe.ReadFd(), 5000)) << "Ctrl+C did not reach the handle";
    EXPECT_TRUE(pipe.Drain());
    EXPECT_FALSE(WaitForHandle(pipe.ReadFd(), 0));
    EXPECT_EQ(WaitForSingleObject(gEarlierSaw, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // One place for the handler to set: a second pipe is refused, the first keeps working.
    EXPECT_THROW(TSignalPipe({SIGTERM}), ESignalPipeError);
  }
  EXPECT_TRUE(RaiseAndSeeEarlier(CTRL_C_EVENT));

  // Only SIGTERM: Ctrl+C, which stands for SIGINT, passes on to the earlier handler.
  TSignalPipe terminateOnly({SIGTERM});
  EXPECT_TRUE(RaiseAndSeeEarlier(CTRL_C_EVENT));
  EXPECT_FALSE(terminateOnly.Drain());
}

TEST(SignalPipeWindows, ASignalWithNoConsoleEventIsRefusedWithItsNumber) {
  try {
    TSignalPipe refused({SIGINT, SIGABRT});
    ADD_FAILURE() << "SIGABRT has no console event";
  } catch (const ESignalPipeError& error) {
    EXPECT_NE(std::string(error.what()).find(std::to_string(SIGABRT)), std::string::npos);
  }
  EXPECT_NO_THROW(TSignalPipe({SIGTERM}));  // the refused one left nothing taken
  EXPECT_NO_THROW(FailWritesPastFileSizeLimit());
}

}  // namespace
