// SPDX-License-Identifier: GPL-3.0-or-later
// A disk that fills up, for a test: lowers the process's file size limit (the soft RLIMIT_FSIZE)
// with SIGXFSZ ignored, so that a write past the limit stores what fits and then fails with EFBIG,
// as the end of a disk does with ENOSPC. Both come back at the end of the scope.
#pragma once

#include <sys/resource.h>

#include <csignal>

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &FSaved);
    FSavedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = FSaved;
    lowered.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FSavedHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FSaved{};
  sighandler_t FSavedHandler = SIG_DFL;
};
