// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/WaveIO.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "capture/driver/DriverSelection.h"
#include "capture/driver/NoDriver.h"

// ---- The application's exception hook -------------------------------------------------------

namespace {

// Base behaviour of a wave device, and the hook that receives exceptions nobody else handled. The
// driver posts notifications to a queue; whoever pumps it, WaitWhileActive included, reaches
// Dispatch, which routes each message to a virtual of the derived device. FHeaders lists the
// buffer headers the device allocated, and dwUser in each tells whether its block is the device's
// too. Failed results are raised through CheckResult, which calls OnError or throws. A derived
// destructor has to close the device through BeginDestruction before this class's destructor frees
// the headers.
std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}

TExceptionHandler& Hook() {
  static TExceptionHandler hook;
  return hook;
}

void WriteToStderr(const std::exception& E) noexcept {
  std::fprintf(stderr, "Tirsolet: %s\n", E.what());
}

void PassToHook(TObject* Sender, const std::exception& E) noexcept {
  // Copied under the lock and called after it is released, so a hook may itself install another
  // handler without deadlocking.
  TExceptionHandler hook;
  {
    std::lock_guard<std::mutex> guard(HookLock());
    hook = Hook();
  }
  if (!hook) {
    WriteToStderr(E);
    return;
  }
  try {
    hook(Sender, E);
  } catch (const std::exception& second) {
    // The hook itself failed: both reach standard error rather than getting lost.
    WriteToStderr(E);
    WriteToStderr(second);
  } catch (...) {
    WriteToStderr(E);
  }
}

std::shared_ptr<TWaveInDriver> OrNoDriver(std::shared_ptr<TWaveInDriver> driver) {
  return driver ? std::move(driver) : CreateNoWaveInDriver();
}

// a * b / c rounded to the nearest integer, in 64 bits; 0 when c is 0; capped at 32 bits.
uint32_t MulDivRound(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return 0;
  // Doubling both sides adds half of c without losing anything for an odd c: 5 * 1 / 3 gives (10 +
  // 3) / 6 = 2. The doubled product has to fit 64 bits, as it does for the callers here, which
  // multiply a 32-bit value by at most 65535.
  const uint64_t q = (a * b * 2 + c) / (c * 2);
  return q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler Handler) {
  std::lock_guard<std::mutex> guard(HookLock());
  Hook() = std::move(Handler);
}

void HandleApplicationException(TObject* Sender) noexcept {
  try {
    // Rethrown only to learn its type; with no exception in flight this would end the program.
    throw;
  } catch (const std::exception& E) {
    PassToHook(Sender, E);
  } catch (...) {
    PassToHook(Sender, std::runtime_error("Unknown exception"));
  }
}

void HandleApplicationException(TObject* Sender, std::exception_ptr Failure) noexcept {
  try {
    std::rethrow_exception(Failure);
  } catch (...) {
    HandleApplicationException(Sender);
  }
}

// ---- Construction and destruction -----------------------------------------------------------

TWaveAudioIO::TWaveAudioIO(TComponent* Owner)
    : TComponent(Owner),
      FCallbackWindow(std::make_unique<TNotificationQueue>()),
      FDriver(DefaultWaveInDriver()) {
  FCallbackWindow->SetHandler([this](const TWaveNotification& N) { Dispatch(N); });
}

TWaveAudioIO::~TWaveAudioIO() {
  FCallbackWindow->SetHandler(nullptr);
  ReleaseAllHeaders();
}

void TWaveAudioIO::BeginDestruction() noexcept {
  if (FDestructionBegun) return;
  FDestructionBegun = true;
  // Set before the close, which keeps OnLevel, OnData and OnDeactivate from running during it.
  Destroying();
  try {
    if (GetActive()) {
      // A close already under way (the driver ended capture) only needs waiting for.
      if (FClosing) {
        // SetActive(false) would return at once without waiting, because CloseDevice refuses while
        // FClosing is set.
        WaitWhileActive();
      } else {
        SetActive(false);
      }
    }
  } catch (...) {
    HandleApplicationException(this);
  }
  try {
    // The close failed: the driver lets go of the handle and the buffers are ours again.
    if (GetActive()) {
      AbandonDevice();
      TWaveNotification stale{};
      // Notifications still queued may point at headers that are freed next, so they are dropped
      // unhandled.
      while (FCallbackWindow->Take(stale)) {
      }
      ReleaseAllHeaders();
      DeviceClosed();
    }
  } catch (...) {
    HandleApplicationException(this);
  }
}

void TWaveAudioIO::SetDriver(std::shared_ptr<TWaveInDriver> Driver) {
  if (GetActive()) {
    throw EWaveAudioInvalidOperation("The driver cannot be changed while device is open");
  }
  FDriver = OrNoDriver(std::move(Driver));
}

// ---- Properties -----------------------------------------------------------------------------

void TWaveAudioIO::SetActive(bool Value) {
  if (Value == GetActive()) return;
  if (Value) {
    OpenDevice();
  } else {
    CloseDevice();
  }
}

void TWaveAudioIO::SetPaused(bool Value) {
  if (Value == GetPaused()) return;
  if (Value) {
    PauseDevice();
  } else {
    ResumeDevice();
  }
}

void TWaveAudioIO::SetBufferLength(uint16_t Value) {
  if (Value < 10) Value = 10;
  if (Value == FBufferLength) return;
  FBufferLength = Value;
  if (GetActive()) FillBufferQueue();
}

void TWaveAudioIO::SetBufferCount(uint16_t Value) {
  if (Value == FBufferCount) return;
  FBufferCount = Value;
  // A higher count is queued at once. A lower one takes effect as buffers come back:
  // DeviceBufferDone releases those beyond the count.
  if (GetActive()) FillBufferQueue();
}

uint32_t TWaveAudioIO::CalcBufferSize() const {
  // FBufferLength is in milliseconds. At 176400 bytes a second and 4-byte blocks, 15 ms is 2646
  // bytes, which the alignment below raises to 2648, so that no buffer ends inside a block.
  uint64_t size = MulDivRound(FBufferLength, FWaveFormat.nAvgBytesPerSec, 1000);
  const uint64_t align = FWaveFormat.nBlockAlign;
  if (align != 0 && size % align != 0) size = size + align - size % align;
  // Only a format of a far higher byte rate than any PCM one could pass 32 bits: the largest
  // whole number of blocks then (the allocation of such a block fails and is reported).
  if (size > UINT32_MAX) size = align != 0 ? UINT32_MAX - UINT32_MAX % align : UINT32_MAX;
  return static_cast<uint32_t>(size);
}

// ---- Results and positions ------------------------------------------------------------------

bool TWaveAudioIO::CheckResult(MMRESULT Code) {
  FLastError = Code;
  if (Code == MMSYSERR_NOERROR) return true;
  // With an OnError handler this returns and the caller gets false; without one it throws, so
  // callers have to release what they hold on both paths.
  ReportError();
  return false;
}

void TWaveAudioIO::ReportError() {
  if (OnError) {
    OnError(this);
  } else {
    throw EWaveAudioSysError(LastErrorText());
  }
}

uint32_t TWaveAudioIO::TimeToMilliseconds(const MMTIME& Time) const {
  switch (Time.wType) {
    case TIME_MS:
      return Time.u.ms;
    case TIME_SAMPLES:
      // 22050 samples at 44100 Hz give 500 ms; a rate of 0, as before the first open, gives 0.
      return MulDivRound(1000, Time.u.sample, FWaveFormat.nSamplesPerSec);
    case TIME_BYTES:
      return MulDivRound(1000, Time.u.cb, FWaveFormat.nAvgBytesPerSec);
    case TIME_SMPTE:
      return (Time.u.smpte.hour * 3600u + Time.u.smpte.min * 60u + Time.u.smpte.sec) * 1000u;
    default:
      return 0;
  }
}

bool TWaveAudioIO::IsPCMFormatSupported(TPCMFormat Format) {
  if (Format == nonePCM) return false;  // the catalogue has no record for it
  WAVEFORMATEX format{};
  FillPCMFormat(format, Format);
  return IsFormatSupported(&format);
}

// ---- Notifications --------------------------------------------------------------------------

void TWaveAudioIO::Dispatch(const TWaveNotification& Notification) noexcept {
  TMessage message{Notification.Msg, Notification.WParam, Notification.LParam, 0};
  try {
    HandleCallbackMessage(message);
  } catch (...) {
    HandleApplicationException(this);
  }
}

void TWaveAudioIO::HandleCallbackMessage(TMessage& Message) {
  try {
    switch (Message.Msg) {
      case MM_WOM_OPEN:
        PlaybackOpened();
        break;
      case MM_WOM_CLOSE:
        PlaybackClosed();
        break;
      case MM_WOM_DONE:
        PlaybackBufferDone(reinterpret_cast<PWaveHdr>(Message.LParam));
        break;
      case MM_WIM_OPEN:
        DeviceOpened();
        break;
      case MM_WIM_CLOSE:
        DeviceClosed();
        break;
      case MM_WIM_DATA:
        DeviceBufferDone(reinterpret_cast<PWaveHdr>(Message.LParam));
        break;
      case MM_WIM_ERROR:
        DeviceError(static_cast<MMRESULT>(Message.WParam), Message.LParam != 0);
        break;
      case MM_WIM_DATALOST:
        DeviceDataLost(Message.WParam, Message.LParam);
        break;
      default:
        Message.Result = 0;  // nothing else is meant for this queue
        break;
    }
  } catch (...) {
    HandleApplicationException(this);
  }
}

void TWaveAudioIO::NotifyActivate() {
  if (OnActivate) OnActivate(this);
}

void TWaveAudioIO::NotifyDeactivate() {
  NotifyLevel(nullptr, 0);
  // Cleared before the event, so a handler that opens the device again does not have its start
  // held back by the old close.
  FClosing = false;
  if (OnDeactivate && !IsDestroying()) OnDeactivate(this);
}

void TWaveAudioIO::NotifyPause() {
  if (OnPause) OnPause(this);
}

void TWaveAudioIO::NotifyResume() {
  if (OnResume) OnResume(this);
}

void TWaveAudioIO::NotifyLevel(const void* Data, uint32_t Size) {
  if (!OnLevel || IsDestroying() || FWaveFormat.wFormatTag != WAVE_FORMAT_PCM) return;
  OnLevel(this, PeakLevel(Data, Size, FWaveFormat.wBitsPerSample));
}

void TWaveAudioIO::NotifyData(const void* Data, uint32_t Size) {
  if (OnData && !IsDestroying()) OnData(this, Data, Size);
}

// ---- Header pool ----------------------------------------------------------------------------

bool TWaveAudioIO::IsOwnHeader(PWaveHdr H) const {
  for (PWaveHdr own : FHeaders) {
    if (own == H) return true;
  }
  return false;
}

void TWaveAudioIO::FreeHeader(PWaveHdr H) {
  // dwUser equal to Identity() marks a block this device allocated or was given; any other block
  // belongs to somebody else and is left alone.
  if (H->dwUser == Identity()) std::free(H->lpData);
  std::free(H);
}

void TWaveAudioIO::ReleaseAllHeaders() {
  for (PWaveHdr H : FHeaders) FreeHeader(H);
  FHeaders.clear();
}

// H is null on return after a release or a failed allocation, so callers can release it again
// without harm. A header that is set up comes back zeroed apart from block, size and owner mark,
// so it must not be prepared at the driver at that time.
bool TWaveAudioIO::ReallocHeader(PWaveHdr& H, uint32_t Size, char* Ext) {
  if (Size == 0) {
    if (H != nullptr) {
      for (auto it = FHeaders.begin(); it != FHeaders.end(); ++it) {
        if (*it == H) {
          FHeaders.erase(it);
          break;
        }
      }
      FreeHeader(H);
      H = nullptr;
    }
    return true;
  }
  if (H == nullptr) {
    H = static_cast<PWaveHdr>(std::calloc(1, sizeof(WAVEHDR)));
    bool listed = false;
    if (H != nullptr) {
      try {
        FHeaders.push_back(H);
        listed = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!listed) {
      std::free(H);
      H = nullptr;
      CheckResult(MMSYSERR_NOMEM);
      return false;
    }
  }
  // The block is not ours to resize. When no Ext is given, forgetting it makes the realloc below
  // start from null and hand out a fresh one.
  if (H->dwUser != Identity()) {
    H->lpData = nullptr;
    H->dwBufferLength = 0;
  }
  char* data;
  if (Ext == nullptr) {
    data = H->lpData;
    if (H->dwBufferLength != Size) {
      char* resized = static_cast<char*>(std::realloc(data, Size));
      if (resized == nullptr) {
        // A failed realloc leaves the old block allocated, so the release frees it with the
        // header. It comes before CheckResult, which may throw.
        ReallocHeader(H, 0);
        CheckResult(MMSYSERR_NOMEM);
        return false;
      }
      data = resized;
    }
  } else {
    if (H->dwUser == Identity()) std::free(H->lpData);
    data = Ext;
  }
  std::memset(H, 0, sizeof(WAVEHDR));
  if (Ext == nullptr) H->dwUser = Identity();
  H->lpData = data;
  H->dwBufferLength = Size;
  return true;
}

// ---- Waiting for the close ------------------------------------------------------------------

bool TWaveAudioIO::WaitWhileActive() {
  TWaveNotification notification{};
  while (GetActive()) {
    // The timeout covers one silent stretch, not the whole close: with 5 s, a buffer returning
    // after 4 s and the next after another 4 s are both in time. Dispatch is what moves the close
    // on, down to the message that ends it.
    if (FCallbackWindow->WaitTake(notification, FCloseTimeout)) {
      Dispatch(notification);
      continue;
    }
    // The device stayed silent: report the close as failed, have the driver forget the handle,
    // take the buffers back and finish as a close would, so that nothing stays half open.
    auto finish = [this] {
      AbandonDevice();
      TWaveNotification stale{};
      while (FCallbackWindow->Take(stale)) {
      }
      ReleaseAllHeaders();
      try {
        DeviceClosed();
      } catch (...) {
        HandleApplicationException(this);
      }
    };
    try {
      CheckResult(WAVERR_CLOSETIMEOUT);
    } catch (...) {
      // CheckResult throws when there is no OnError handler; the cleanup has to run then too,
      // before the exception leaves.
      finish();
      throw;
    }
    finish();
    return false;
  }
  return true;
}
