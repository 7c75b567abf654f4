// SPDX-License-Identifier: GPL-3.0-or-later
// Signals turned into a readable descriptor: the handler only writes a byte to a pipe, and the
// program's event loop, watching the pipe's read end, does the work outside the handler. On
// Windows the console's control events stand for the signals (Ctrl+C for SIGINT; Ctrl+Break,
// closing the console, logging off and shutting down for SIGTERM), and an event's handle for
// the pipe.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "platform/WaitHandle.h"

namespace tirsolet::platform {

class ESignalPipeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most one exists at a time (a signal handler has one place to write to). While it lives,
// each of its signals makes ReadFd() readable instead of taking its usual action; when it goes,
// the earlier handlers come back.
class TSignalPipe {
 public:
  // Throws ESignalPipeError when another one exists or the pipe or a handler cannot be set up.
  explicit TSignalPipe(std::initializer_list<int> handled);
  ~TSignalPipe();
  TSignalPipe(const TSignalPipe&) = delete;
  TSignalPipe& operator=(const TSignalPipe&) = delete;

  // Non-blocking, close-on-exec.
  TWaitHandle ReadFd() const;
  // Empties the pipe; true when at least one signal had arrived.
  bool Drain();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// A file size limit (RLIMIT_FSIZE) then makes a write fail with EFBIG, as a full disk does,
// instead of killing the process with its file unfinished.
void FailWritesPastFileSizeLimit();

}  // namespace tirsolet::platform
