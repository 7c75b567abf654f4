// SPDX-License-Identifier: GPL-3.0-or-later
// Signals turned into a readable descriptor: the handler only writes a byte to a pipe, and the
// program's event loop, watching the pipe's read end, does the work outside the handler.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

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
  int ReadFd() const { return FRead; }
  // Empties the pipe; true when at least one signal had arrived.
  bool Drain();

 private:
  void Uninstall() noexcept;

  int FRead = -1;
  int FWrite = -1;
  std::vector<std::pair<int, struct sigaction>> FPrevious;  // the handlers replaced
};

// A file size limit (RLIMIT_FSIZE) then makes a write fail with EFBIG, as a full disk does,
// instead of killing the process with its file unfinished.
void FailWritesPastFileSizeLimit();

}  // namespace tirsolet::platform
