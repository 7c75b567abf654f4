// SPDX-License-Identifier: GPL-3.0-or-later
// The per-device notification queue: it stands in for the hidden callback window. A driver posts
// open, data and close notifications from any thread, in the order it produces them; the thread
// that owns the device takes them one at a time, from its event loop or from a wait on this one
// queue while a device closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/WakeUp.h"

struct TWaveNotification {
  uint32_t Msg;      // MM_WIM_OPEN, MM_WIM_CLOSE, MM_WIM_DATA, MM_WIM_ERROR, ...
  uintptr_t WParam;  // MM_WIM_ERROR: the result code; MM_WIM_DATALOST: the bytes lost
  uintptr_t LParam;  // MM_WIM_DATA: the WAVEHDR*; MM_WIM_ERROR: 1 when capture has ended;
                     // MM_WIM_DATALOST: the bytes captured before them
};

class TNotificationQueue {
 public:
  using THandler = std::function<void(const TWaveNotification&)>;

  TNotificationQueue() = default;
  TNotificationQueue(const TNotificationQueue&) = delete;
  TNotificationQueue& operator=(const TNotificationQueue&) = delete;

  // Any thread.
  void Post(uint32_t msg, uintptr_t wParam = 0, uintptr_t lParam = 0);

  // Owner thread.
  bool Take(TWaveNotification& notification);  // without waiting
  bool WaitTake(TWaveNotification& notification, std::chrono::milliseconds timeout);
  // Takes and hands to the handler, one at a time, every notification pending now (and those
  // posted meanwhile). Returns how many were handled. Safe to re-enter from a handler.
  size_t DispatchPending();
  void SetHandler(THandler handler);
  bool Empty() const;

  // A descriptor that is readable while notifications may be pending, for an owner's event loop
  // (the application watches it with a socket notifier and calls DispatchPending).
  tirsolet::platform::TWaitHandle WakeFd() const { return FWakeUp.Fd(); }

 private:
  mutable std::mutex FLock;
  std::condition_variable FPosted;
  std::deque<TWaveNotification> FItems;
  THandler FHandler;
  tirsolet::platform::TWakeUp FWakeUp;
};
