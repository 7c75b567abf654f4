// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DataFlusher.h"

#include <utility>

// Syncs a file from a background thread at each interval that finds Written() called, keeps the
// first error under FLock for TakeError() or Finish(), and joins the thread in Stop().
TDataFlusher::TDataFlusher(int fd, std::chrono::milliseconds interval, TSync sync)
    : FFd(fd), FInterval(interval), FSync(std::move(sync)) {
  FThread = std::thread([this] { Run(); });
}

TDataFlusher::~TDataFlusher() { Stop(); }

void TDataFlusher::Written() {
  std::lock_guard<std::mutex> lock(FLock);
  FWritten = true;
}

int TDataFlusher::TakeError() {
  std::lock_guard<std::mutex> lock(FLock);
  return std::exchange(FError, 0);
}

int TDataFlusher::Finish() {
  Stop();
  const int error = FSync(FFd);
  std::lock_guard<std::mutex> lock(FLock);
  FWritten = false;
  return FError != 0 ? std::exchange(FError, 0) : error;
}

void TDataFlusher::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  // Finish() and then the destructor both come here; the second call finds nothing to join.
  if (FThread.joinable()) FThread.join();
}

void TDataFlusher::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  while (!FWake.wait_for(lock, FInterval, [this] { return FStop; })) {
    // Cleared before the sync, so a Written() during it counts for the next round.
    if (!std::exchange(FWritten, false)) continue;
    // The writer goes on while the disk works.
    lock.unlock();
    const int error = FSync(FFd);
    lock.lock();
    if (error != 0 && FError == 0) FError = error;
  }
}
