// SPDX-License-Identifier: GPL-3.0-or-later
// Signals turned into a wait handle: the handler only marks that a signal came (a byte into a pipe
// on POSIX, an event set on Windows), and the program's event loop, watching the handle, does the
// work outside the handler. On Windows the "signals" are the console's control events: Ctrl+C is
// SIGINT; Ctrl+Break, closing the console, logging off and shutting down are SIGTERM.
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

  // Readable (POSIX: a non-blocking, close-on-exec descriptor) or signalled (Windows: an event)
  // while a signal waits to be handled.
  TWaitHandle ReadFd() const;
  // Lowers it again; true when at least one signal had arrived.
  bool Drain();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// A file size limit (RLIMIT_FSIZE) then makes a write fail with EFBIG, as a full disk does,
// instead of killing the process with its file unfinished. Windows has no such limit: nothing to
// do there.
void FailWritesPastFileSizeLimit();

}  // namespace tirsolet::platform
