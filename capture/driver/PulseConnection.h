// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to the PulseAudio server on a plain mainloop of its own, with bounded waits:
// no call here blocks for longer than the timeout it is given, whether the server is missing,
// hung or goes away. A wait checks a deadline of its own between the loop's polls, so it needs
// no timer of the client library and ends even where one could not be made.
//
// Who runs the loop: until StartThread, whichever thread waits (WaitUntil runs the loop itself);
// after it, the connection's own thread, and every other thread hands its work to that thread
// with Call. Nothing else takes a lock on the way of the server's packets: the loop's thread
// reads them and runs the stream's callbacks without any other thread involved.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "capture/driver/WaveInDriver.h"

class TPulseConnection {
 public:
  using TClock = std::chrono::steady_clock;

  TPulseConnection();
  ~TPulseConnection();  // ends the loop's thread, then disconnects
  TPulseConnection(const TPulseConnection&) = delete;
  TPulseConnection& operator=(const TPulseConnection&) = delete;

  // Connects to the server named by the environment (PULSE_SERVER, else the user's default),
  // never spawning one, running the loop on the calling thread. MMSYSERR_NODRIVER when no server
  // answers within the timeout, MMSYSERR_NOMEM when the client library cannot set up.
  MMRESULT Connect(std::chrono::milliseconds timeout);

  pa_context* Context() const { return FContext; }
  bool Ready() const;

  // Runs the loop on the calling thread until done() or the timeout; done() is asked again after
  // every round of the loop. Only from the thread that runs the loop (see above), and not from
  // within a callback of the client library.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Waits for an operation to finish (and releases it). False on timeout or a failed connection.
  bool WaitOperation(pa_operation* operation, std::chrono::milliseconds timeout);

  // Hands the loop to a thread of its own. False when the thread cannot start.
  bool StartThread();
  // Runs `work` on the loop's thread, between rounds of the loop, and returns when it has run.
  // Runs it at once on the loop's thread itself, and before StartThread or after the thread
  // ended.
  void Call(const std::function<void()>& work);
  // From the loop's thread: the loop does not look for the server's data before `until` (work
  // handed over with Call still runs at once). A reader that holds the loop a little fetches many
  // small packets in one wake-up instead of waking for each.
  void HoldUntil(TClock::time_point until) { FHoldUntil = until; }

  // Called on the loop's thread when a connected context fails or ends.
  void SetOnLost(std::function<void()> onLost) { FOnLost = std::move(onLost); }
  // Any thread: wakes the loop's thread, which runs the wake-up handler (and no other work).
  void Wake();
  // Runs on the loop's thread after each wake-up (Wake, or work handed over with Call). Set it
  // before StartThread, or from the loop's thread.
  void SetOnWake(std::function<void()> onWake) { FOnWake = std::move(onWake); }

 private:
  static void ContextStateChanged(pa_context* context, void* self);
  static void WakeReadable(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*);
  bool RunOnce(int timeoutUsec);  // one round of the loop; false when the loop cannot poll
  void Run();                     // the loop's thread
  void RunHandedWork();
  void WaitForWorkUntil(TClock::time_point until);
  void StopThread();

  pa_mainloop* FMainloop = nullptr;
  pa_context* FContext = nullptr;
  bool FWasReady = false;
  bool FShuttingDown = false;
  std::function<void()> FOnLost;
  std::function<void()> FOnWake;

  // The hand-over of work to the loop's thread: one piece at a time, signalled through an
  // eventfd that the loop watches.
  int FWakeFd = -1;
  pa_io_event* FWakeEvent = nullptr;
  std::thread FThread;
  std::atomic<std::thread::id> FLoopThread{};
  std::mutex FCallLock;  // one Call at a time
  std::mutex FWorkLock;
  std::condition_variable FWorkDone;
  const std::function<void()>* FWork = nullptr;  // guarded by FWorkLock
  bool FThreadEnded = false;                     // guarded by FWorkLock
  std::atomic<bool> FWorkPending{false};
  bool FQuit = false;  // loop's thread
  TClock::time_point FHoldUntil{};
};
