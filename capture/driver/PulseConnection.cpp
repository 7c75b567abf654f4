// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/PulseConnection.h"

namespace {

struct TDeadline {
  pa_threaded_mainloop* Mainloop;
  bool Expired = false;
};

void DeadlineReached(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* deadline = static_cast<TDeadline*>(userdata);
  deadline->Expired = true;
  pa_threaded_mainloop_signal(deadline->Mainloop, 0);
}

void OperationChanged(pa_operation*, void* mainloop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

}  // namespace

TPulseConnection::TPulseConnection() = default;

TPulseConnection::~TPulseConnection() {
  if (FMainloop == nullptr) return;
  {
    TLock lock(*this);
    FShuttingDown = true;
    if (FContext != nullptr) {
      pa_context_set_state_callback(FContext, nullptr, nullptr);
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
      FContext = nullptr;
    }
  }
  pa_threaded_mainloop_stop(FMainloop);
  pa_threaded_mainloop_free(FMainloop);
}

MMRESULT TPulseConnection::Connect(std::chrono::milliseconds timeout) {
  FMainloop = pa_threaded_mainloop_new();
  if (FMainloop == nullptr) return MMSYSERR_NOMEM;
  // How the desktop's sound settings show the program: its name and icon.
  pa_proplist* properties = pa_proplist_new();
  if (properties == nullptr) return MMSYSERR_NOMEM;
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tirsolet");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "tirsolet");
  FContext =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(FMainloop), "Tirsolet", properties);
  pa_proplist_free(properties);
  if (FContext == nullptr) return MMSYSERR_NOMEM;
  pa_context_set_state_callback(FContext, &TPulseConnection::ContextStateChanged, this);
  if (pa_threaded_mainloop_start(FMainloop) < 0) return MMSYSERR_NOMEM;

  TLock lock(*this);
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return MMSYSERR_NODRIVER;
  }
  WaitUntil(
      [this] {
        pa_context_state_t state = pa_context_get_state(FContext);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      timeout);
  return Ready() ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

bool TPulseConnection::Ready() const {
  return FContext != nullptr && pa_context_get_state(FContext) == PA_CONTEXT_READY;
}

bool TPulseConnection::WaitUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  if (done()) return true;
  TDeadline deadline{FMainloop};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(FMainloop);
  pa_time_event* event = pa_context_rttime_new(
      FContext, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC,
      &DeadlineReached, &deadline);
  bool finished = false;
  while (!(finished = done()) && !deadline.Expired) pa_threaded_mainloop_wait(FMainloop);
  if (event != nullptr) api->time_free(event);
  return finished;
}

bool TPulseConnection::WaitOperation(pa_operation* operation, std::chrono::milliseconds timeout) {
  if (operation == nullptr) return false;
  pa_operation_set_state_callback(operation, &OperationChanged, FMainloop);
  bool done = WaitUntil(
      [&] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext));
      },
      timeout);
  bool succeeded = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  return succeeded;
}

void TPulseConnection::ContextStateChanged(pa_context* context, void* self) {
  auto* connection = static_cast<TPulseConnection*>(self);
  pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) connection->FWasReady = true;
  if (!PA_CONTEXT_IS_GOOD(state) && connection->FWasReady && !connection->FShuttingDown &&
      connection->FOnLost) {
    connection->FOnLost();
  }
  pa_threaded_mainloop_signal(connection->FMainloop, 0);
}
