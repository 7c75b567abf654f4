// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/NotificationQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

TNotificationQueue::TNotificationQueue() {
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) {
    throw std::runtime_error(std::string("Cannot create the notification queue: ") +
                             std::strerror(errno));
  }
}

TNotificationQueue::~TNotificationQueue() { close(FWakeFd); }

void TNotificationQueue::Post(uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.push_back({msg, wParam, lParam});
    wake = FWake;
  }
  FPosted.notify_all();
  const uint64_t one = 1;
  // A full counter (never reached in practice) still leaves the fd readable.
  [[maybe_unused]] ssize_t written = write(FWakeFd, &one, sizeof one);
  if (wake) wake();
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
  if (!FPosted.wait_for(guard, timeout, [this] { return !FItems.empty(); })) return false;
  notification = FItems.front();
  FItems.pop_front();
  return true;
}

size_t TNotificationQueue::DispatchPending() {
  // Reset the wake counter first: a notification posted after this point makes the fd readable
  // again, so none is left waiting without a wake-up.
  uint64_t count = 0;
  [[maybe_unused]] ssize_t got = read(FWakeFd, &count, sizeof count);
  size_t handled = 0;
  TWaveNotification notification{};
  while (Take(notification)) {
    THandler handler;
    {
      std::lock_guard<std::mutex> guard(FLock);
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

void TNotificationQueue::SetWakeCallback(std::function<void()> wake) {
  std::lock_guard<std::mutex> guard(FLock);
  FWake = std::move(wake);
}
