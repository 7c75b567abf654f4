// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tirsolet::platform {

namespace {

// The write end for the handler: an atomic int is lock-free and so safe to read in a handler.
std::atomic<int> gWriteEnd{-1};
// Claimed with an exchange, so that of two constructors running at once only one goes on; given
// back by Uninstall, or when pipe2 fails.
std::atomic<bool> gTaken{false};

void OnSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already says that a signal is waiting.
  [[maybe_unused]] ssize_t written = ::write(gWriteEnd.load(), &byte, 1);
  errno = savedErrno;
}

}  // namespace

struct TSignalPipe::TImpl {
  int Read = -1;
  int Write = -1;
  std::vector<std::pair<int, struct sigaction>> Previous;  // the handlers replaced

  void Uninstall() noexcept;
};

TSignalPipe::TSignalPipe(std::initializer_list<int> handled) : FImpl(std::make_unique<TImpl>()) {
  if (gTaken.exchange(true)) throw ESignalPipeError("Only one signal pipe can exist at a time");
  int ends[2];
  // Neither end blocks: the handler must not hang on a full pipe, nor Drain on an empty one.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    gTaken = false;
    throw ESignalPipeError(std::string("Cannot create the signal pipe: ") + std::strerror(error));
  }
  FImpl->Read = ends[0];
  FImpl->Write = ends[1];
  // Set before the first sigaction, so that OnSignal has a descriptor from its first call.
  gWriteEnd = FImpl->Write;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : handled) {
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) {
      const int error = errno;
      // The destructor does not run when the constructor throws, so the handlers installed so far
      // are put back here.
      FImpl->Uninstall();
      throw ESignalPipeError("Cannot handle signal " + std::to_string(signal) + ": " +
                             std::strerror(error));
    }
    FImpl->Previous.emplace_back(signal, previous);
  }
}

TSignalPipe::~TSignalPipe() { FImpl->Uninstall(); }

void TSignalPipe::TImpl::Uninstall() noexcept {
  // Newest first: for a signal listed twice, the second saved entry is OnSignal itself, and the
  // original handler is restored last. The handlers go back before the ends are closed.
  for (auto it = Previous.rbegin(); it != Previous.rend(); ++it)
    ::sigaction(it->first, &it->second, nullptr);
  Previous.clear();
  gWriteEnd = -1;
  ::close(Read);
  ::close(Write);
  // Released last, so that no new pipe sets gWriteEnd while this one is still being taken down.
  gTaken = false;
}

TWaitHandle TSignalPipe::ReadFd() const { return FImpl->Read; }

// Reads until the pipe is empty; several signals since the last call merge into one true.
bool TSignalPipe::Drain() {
  bool any = false;
  char bytes[64];
  ssize_t got;
  while ((got = ::read(FImpl->Read, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) any = true;
  return any;
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
void FailWritesPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace tirsolet::platform
