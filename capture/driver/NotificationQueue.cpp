// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/NotificationQueue.h"

// Passes notifications between threads through one locked FIFO. Each post signals both the
// condition variable, for WaitTake, and the wake-up, for an event loop that then calls
// DispatchPending.
void TNotificationQueue::Post(uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.push_back({msg, wParam, lParam});
  }
  FPosted.notify_all();
  FWakeUp.Raise();
}

bool TNotificationQueue::Take(TWaveNotification& notification) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FItems.empty()) return false;
  notification = FItems.front();
  FItems.pop_front();
  return true;
}

bool TNotificationQueue::WaitTake(TWaveNotification& notification,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(FLock);
  // The predicate is checked before sleeping, so an item already queued returns at once; on a
  // timeout the caller's notification is left unchanged.
  if (!FPosted.wait_for(guard, timeout, [this] { return !FItems.empty(); })) return false;
  notification = FItems.front();
  FItems.pop_front();
  return true;
}

size_t TNotificationQueue::DispatchPending() {
  // Lower the wake-up first: a notification posted after this point raises it again, so none is
  // left waiting without a wake-up.
  FWakeUp.Clear();
  size_t handled = 0;
  TWaveNotification notification{};
  while (Take(notification)) {
    THandler handler;
    {
      std::lock_guard<std::mutex> guard(FLock);
      // Copied under the lock but called outside it, so a handler can post, take or replace the
      // handler without deadlock; a replacement serves from the next notification on.
      handler = FHandler;
    }
    if (handler) handler(notification);
    ++handled;
  }
  return handled;
}

void TNotificationQueue::SetHandler(THandler handler) {
  std::lock_guard<std::mutex> guard(FLock);
  FHandler = std::move(handler);
}

bool TNotificationQueue::Empty() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FItems.empty();
}
