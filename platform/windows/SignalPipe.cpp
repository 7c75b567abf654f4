// SPDX-License-Identifier: GPL-3.0-or-later
// The console's control events as signals. The system runs a control handler on a thread of its
// own; the handler sets a manual-reset event that the program's event loop waits on, and says
// that the event was handled, so that the default action (ending the process) is not taken.
//
// Closing the console, logging off and shutting down end the process as soon as the handler
// returns: for those the handler waits until the program has done its work and let the signals go
// (the pipe destroyed), or until the system's time for it is up.
//
// A process that was started with Ctrl+C ignored (the ignore flag its parent passed on, or a new
// process group) keeps ignoring it: the flag is the parent's choice and is left as it was.
#include "platform/SignalPipe.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/SystemMessage.h"

namespace tirsolet::platform {

namespace {

std::atomic<bool> gTaken{false};
// Guards the handles below against the handler thread while they are set up or closed.
SRWLOCK gLock = SRWLOCK_INIT;
HANDLE gRaised = nullptr;  // the pipe's event
bool gInterrupt = false;   // SIGINT is handled
bool gTerminate = false;   // SIGTERM is handled
// Set when the pipe goes: a handler waiting for the program's end returns then. Made once and
// kept for the process, so that a handler still waiting on it never sees it closed.
HANDLE gReleased = nullptr;

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

BOOL WINAPI OnControl(DWORD event) {
  const int signal = SignalOf(event);
  AcquireSRWLockShared(&gLock);
  const bool handled =
      gRaised != nullptr && ((signal == SIGINT && gInterrupt) || (signal == SIGTERM && gTerminate));
  if (handled) SetEvent(gRaised);
  const HANDLE released = gReleased;
  ReleaseSRWLockShared(&gLock);
  if (!handled) return FALSE;  // the next handler, or the default action
  const bool ending =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (ending) WaitForSingleObject(released, INFINITE);
  return TRUE;
}

}  // namespace

struct TSignalPipe::TImpl {
  HANDLE Raised = nullptr;
  bool Installed = false;

  void Uninstall() noexcept;
};

TSignalPipe::TSignalPipe(std::initializer_list<int> handled) : FImpl(std::make_unique<TImpl>()) {
  if (gTaken.exchange(true)) throw ESignalPipeError("Only one signal pipe can exist at a time");
  bool interrupt = false;
  bool terminate = false;
  for (const int signal : handled) {
    if (signal == SIGINT) {
      interrupt = true;
    } else if (signal == SIGTERM) {
      terminate = true;
    } else {
      gTaken = false;
      throw ESignalPipeError("Cannot handle signal " + std::to_string(signal) +
                             ": no console event stands for it");
    }
  }
  const auto fail = [this](const std::string& what) {
    const DWORD error = GetLastError();
    FImpl->Uninstall();
    throw ESignalPipeError(what + ": " + SystemMessage(error));
  };
  if (gReleased == nullptr) {
    gReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gReleased == nullptr) fail("Cannot create the signal event");
  }
  FImpl->Raised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (FImpl->Raised == nullptr) fail("Cannot create the signal event");
  ResetEvent(gReleased);
  AcquireSRWLockExclusive(&gLock);
  gRaised = FImpl->Raised;
  gInterrupt = interrupt;
  gTerminate = terminate;
  ReleaseSRWLockExclusive(&gLock);
  if (!SetConsoleCtrlHandler(OnControl, TRUE)) fail("Cannot handle the console's events");
  FImpl->Installed = true;
}

TSignalPipe::~TSignalPipe() { FImpl->Uninstall(); }

void TSignalPipe::TImpl::Uninstall() noexcept {
  if (Installed) SetConsoleCtrlHandler(OnControl, FALSE);
  Installed = false;
  AcquireSRWLockExclusive(&gLock);
  gRaised = nullptr;
  gInterrupt = gTerminate = false;
  ReleaseSRWLockExclusive(&gLock);
  if (gReleased != nullptr) SetEvent(gReleased);
  if (Raised != nullptr) CloseHandle(Raised);
  Raised = nullptr;
  gTaken = false;
}

TWaitHandle TSignalPipe::ReadFd() const { return FImpl->Raised; }

bool TSignalPipe::Drain() {
  // An event that comes between the look and the reset is folded into this one.
  if (WaitForSingleObject(FImpl->Raised, 0) != WAIT_OBJECT_0) return false;
  ResetEvent(FImpl->Raised);
  return true;
}

// Windows has no file size limit that ends the process: a write past what the disk holds already
// fails with ERROR_DISK_FULL.
void FailWritesPastFileSizeLimit() {}

}  // namespace tirsolet::platform
