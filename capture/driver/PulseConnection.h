// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to the PulseAudio server on a threaded mainloop of its own, with bounded waits:
// no call here blocks for longer than the timeout it is given, whether the server is missing,
// hung or goes away.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

#include "capture/driver/WaveInDriver.h"

class TPulseConnection {
 public:
  TPulseConnection();
  ~TPulseConnection();
  TPulseConnection(const TPulseConnection&) = delete;
  TPulseConnection& operator=(const TPulseConnection&) = delete;

  // Starts the mainloop thread and connects to the server named by the environment (PULSE_SERVER,
  // else the user's default), never spawning one. MMSYSERR_NODRIVER when no server answers within
  // the timeout, MMSYSERR_NOMEM when the client library cannot set up.
  MMRESULT Connect(std::chrono::milliseconds timeout);

  pa_threaded_mainloop* Mainloop() const { return FMainloop; }
  pa_context* Context() const { return FContext; }
  bool Ready() const;  // lock held

  // Waits with the lock held (not from the mainloop thread) until done() or the timeout. Any
  // state change of the context also wakes the waiter, so done() can look at it.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Waits for an operation to finish (and releases it). False on timeout or a failed connection.
  bool WaitOperation(pa_operation* operation, std::chrono::milliseconds timeout);

  // Called on the mainloop thread, lock held, when a connected context fails or ends.
  void SetOnLost(std::function<void()> onLost) { FOnLost = std::move(onLost); }

  class TLock {
   public:
    explicit TLock(const TPulseConnection& connection) : FMainloop(connection.FMainloop) {
      pa_threaded_mainloop_lock(FMainloop);
    }
    ~TLock() { pa_threaded_mainloop_unlock(FMainloop); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

   private:
    pa_threaded_mainloop* FMainloop;
  };

 private:
  static void ContextStateChanged(pa_context* context, void* self);

  pa_threaded_mainloop* FMainloop = nullptr;
  pa_context* FContext = nullptr;
  bool FWasReady = false;
  bool FShuttingDown = false;
  std::function<void()> FOnLost;
};
