// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/PulseConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

// Reading an eventfd returns its count and sets it to zero, so several Wake calls made before this
// read end as one wake-up. The descriptor is non-blocking, so a read with nothing pending returns
// at once, which is why the result can be ignored.
void DrainEventFd(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t got = read(fd, &count, sizeof count);
}

}  // namespace

TPulseConnection::TPulseConnection() = default;

// The order matters. The loop's thread ends first, so that from here on a single thread touches
// the client library. The state callback is removed before the disconnect, which would otherwise
// report its own state change. The context and the wake event go before the mainloop they belong
// to. The null checks also cover a Connect that gave up halfway.
TPulseConnection::~TPulseConnection() {
  StopThread();
  FShuttingDown = true;
  if (FContext != nullptr) {
    pa_context_set_state_callback(FContext, nullptr, nullptr);
    pa_context_disconnect(FContext);
    pa_context_unref(FContext);
  }
  if (FWakeEvent != nullptr) pa_mainloop_get_api(FMainloop)->io_free(FWakeEvent);
  if (FMainloop != nullptr) pa_mainloop_free(FMainloop);
  if (FWakeFd >= 0) close(FWakeFd);
}

MMRESULT TPulseConnection::Connect(std::chrono::milliseconds timeout) {
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) return MMSYSERR_NOMEM;
  FMainloop = pa_mainloop_new();
  if (FMainloop == nullptr) return MMSYSERR_NOMEM;
  pa_mainloop_api* api = pa_mainloop_get_api(FMainloop);
  FWakeEvent = api->io_new(api, FWakeFd, PA_IO_EVENT_INPUT, &TPulseConnection::WakeReadable, this);
  if (FWakeEvent == nullptr) return MMSYSERR_NOMEM;
  // How the desktop's sound settings show the program: its name and icon.
  pa_proplist* properties = pa_proplist_new();
  if (properties == nullptr) return MMSYSERR_NOMEM;
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tirsolet");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "tirsolet");
  FContext = pa_context_new_with_proplist(api, "Tirsolet", properties);
  pa_proplist_free(properties);
  if (FContext == nullptr) return MMSYSERR_NOMEM;
  pa_context_set_state_callback(FContext, &TPulseConnection::ContextStateChanged, this);
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return MMSYSERR_NODRIVER;
  }
  WaitUntil(
      [this] {
        // Waiting ends on success and on failure alike, so a refused connection returns early
        // instead of using up the timeout; Ready() below tells the two apart.
        pa_context_state_t state = pa_context_get_state(FContext);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      timeout);
  return Ready() ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

bool TPulseConnection::Ready() const {
  return FContext != nullptr && pa_context_get_state(FContext) == PA_CONTEXT_READY;
}

bool TPulseConnection::RunOnce(int timeoutUsec) {
  if (pa_mainloop_prepare(FMainloop, timeoutUsec) < 0) return false;
  if (pa_mainloop_poll(FMainloop) < 0) return false;
  return pa_mainloop_dispatch(FMainloop) >= 0;
}

// The time left is worked out anew for each round, so traffic that keeps waking the loop cannot
// stretch the wait. It is rounded up to whole microseconds: a remainder below one still polls once
// more.
bool TPulseConnection::WaitUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = TClock::now() + timeout;
  while (!done()) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(deadline - TClock::now()).count();
    if (left <= 0) return false;
    // The round that failed may still have brought the awaited change, so done() has the last
    // word.
    if (!RunOnce(static_cast<int>(std::min<long long>(left, INT_MAX)))) return done();
  }
  return true;
}

// Takes over the caller's reference to the operation. A failed context ends the wait too, since no
// answer can come any more.
bool TPulseConnection::WaitOperation(pa_operation* operation, std::chrono::milliseconds timeout) {
  if (operation == nullptr) return false;
  bool done = WaitUntil(
      [&] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext));
      },
      timeout);
  bool succeeded = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
  // Cancelled so that its callback cannot run later: the userdata is often a local of the caller,
  // gone once the caller returns.
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return succeeded;
}

bool TPulseConnection::StartThread() {
  try {
    FThread = std::thread(&TPulseConnection::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TPulseConnection::Call(const std::function<void()>& work) {
  // Work handed over from the loop's own thread would wait for itself forever, so it runs in
  // place; so does work that comes before there is a thread.
  if (!FThread.joinable() || std::this_thread::get_id() == FLoopThread.load()) {
    work();
    return;
  }
  std::lock_guard<std::mutex> oneAtATime(FCallLock);
  std::unique_lock<std::mutex> lock(FWorkLock);
  if (FThreadEnded) {
    lock.unlock();
    work();
    return;
  }
  // Only a pointer is kept. It stays valid because the caller waits below until RunHandedWork
  // clears it, and FCallLock keeps a second caller from overwriting it meanwhile.
  FWork = &work;
  FWorkPending = true;
  Wake();
  FWorkDone.wait(lock, [this] { return FWork == nullptr; });
}

void TPulseConnection::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(FWakeFd, &one, sizeof one);
}

void TPulseConnection::RunHandedWork() {
  // The atomic flag spares the loop a lock on each round. Call sets it before Wake, so work missed
  // here is found after the wake-up that follows.
  if (!FWorkPending.load()) return;
  std::lock_guard<std::mutex> lock(FWorkLock);
  if (FWork != nullptr) (*FWork)();
  FWork = nullptr;
  FWorkPending = false;
  FWorkDone.notify_all();
}

void TPulseConnection::WaitForWorkUntil(TClock::time_point until) {
  // Rounded up, because a wait of less than a millisecond would become a poll of 0 ms and the loop
  // would spin until the hold ends.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now()).count();
  if (left <= 0) return;
  pollfd wake{FWakeFd, POLLIN, 0};
  if (poll(&wake, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) > 0) {
    DrainEventFd(FWakeFd);
    if (FOnWake) FOnWake();
  }
}

void TPulseConnection::Run() {
  FLoopThread = std::this_thread::get_id();
  bool polls = true;
  while (true) {
    RunHandedWork();
    if (FQuit) break;
    // During a hold only the eventfd is watched. After a wake-up the loop starts over, so
    // handed-over work runs first and the rest of the hold is then waited out.
    if (FHoldUntil > TClock::now()) {
      WaitForWorkUntil(FHoldUntil);
      continue;
    }
    if (!RunOnce(-1)) {
      polls = false;
      break;
    }
  }
  // A loop that can no longer poll hears nothing from the server: as good as a lost one.
  if (!polls && FWasReady && !FShuttingDown && FOnLost) FOnLost();
  // Work handed over from now on runs on the caller's thread; work handed over meanwhile, here.
  {
    // Call tests the flag under the same lock. Work stored before this point is run by the last
    // RunHandedWork below, and later callers see the flag and run theirs themselves, so no caller
    // is left waiting.
    std::lock_guard<std::mutex> lock(FWorkLock);
    FThreadEnded = true;
  }
  RunHandedWork();
}

void TPulseConnection::StopThread() {
  if (!FThread.joinable()) return;
  // Set through Call, which also wakes a loop that is blocked in its poll; if the loop has already
  // ended, the assignment just runs here and the join returns.
  Call([this] { FQuit = true; });
  FThread.join();
}

void TPulseConnection::WakeReadable(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                                    void* self) {
  DrainEventFd(fd);
  auto* connection = static_cast<TPulseConnection*>(self);
  if (connection->FOnWake) connection->FOnWake();
}

void TPulseConnection::ContextStateChanged(pa_context* context, void* self) {
  auto* connection = static_cast<TPulseConnection*>(self);
  pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) connection->FWasReady = true;
  // A context that fails before it was ever ready is reported by Connect's result, not as a lost
  // connection.
  if (!PA_CONTEXT_IS_GOOD(state) && connection->FWasReady && !connection->FShuttingDown &&
      connection->FOnLost) {
    connection->FOnLost();
  }
}
