// SPDX-License-Identifier: GPL-3.0-or-later
// Brings the audio of a recording to the disk as it is written, so that a power cut loses about
// as little as a crash. A thread of its own flushes the file (data and size, which the header
// rewritten after each append describes) once an interval when something was written since the
// last flush, so that a slow disk never holds up the thread that writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TDataFlusher {
 public:
  // Flushes the file open as `fd` (0 or an errno), by default the platform's SyncFileData.
  using TSync = std::function<int(int fd)>;

  // Starts the thread. `fd` must stay open until Finish() has returned.
  TDataFlusher(int fd, std::chrono::milliseconds interval, TSync sync);
  // Stops the thread, without a last flush.
  ~TDataFlusher();
  TDataFlusher(const TDataFlusher&) = delete;
  TDataFlusher& operator=(const TDataFlusher&) = delete;

  // Something was written: the next round flushes.
  void Written();
  // The errno of the first flush that failed, once; 0 while none has.
  int TakeError();
  // Stops the thread and flushes once more on the caller's thread, so that everything written
  // before the call is on the disk when it returns. Returns 0, or the errno of the first flush
  // that failed and was not taken yet.
  int Finish();

 private:
  void Run();
  void Stop();

  const int FFd;
  const std::chrono::milliseconds FInterval;
  const TSync FSync;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  bool FWritten = false;
  int FError = 0;
  std::thread FThread;
};
