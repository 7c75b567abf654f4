// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/WaveIn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

// Recording side of the device, driven by driver calls and the notifications they cause.
// OpenDevice only asks for the open; DeviceOpened then queues the buffers and starts capture, and
// DeviceBufferDone hands on each filled buffer and queues it again. A close runs backwards:
// FClosing stops the requeuing, the reset returns the buffers, the last one released triggers
// waveInClose, and DeviceClosed clears the handle. CheckResult may throw or give false, so steps
// that hold a header or a flag undo themselves on both paths.
constexpr uint32_t kHeaderSize = sizeof(WAVEHDR);

// Runs a cleanup when the scope ends, however it ends.
template <typename F>
class TFinally {
 public:
  explicit TFinally(F f) : FAction(std::move(f)) {}
  ~TFinally() { FAction(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FAction;
};

}  // namespace

TWaveAudioIn::TWaveAudioIn(TComponent* Owner) : TWaveAudioIO(Owner) {}

TWaveAudioIn::~TWaveAudioIn() { BeginDestruction(); }

void TWaveAudioIn::SetPCMFormat(TPCMFormat Value) {
  if (Value == FPCMFormat) return;
  if (GetActive()) {
    throw EWaveAudioInvalidOperation("Audio format cannot be changed while device is open");
  }
  FPCMFormat = Value;
}

// ---- Queries --------------------------------------------------------------------------------

uint32_t TWaveAudioIn::QueryDeviceCount() { return Driver().waveInGetNumDevs(); }

std::string TWaveAudioIn::QueryDeviceName() {
  WAVEINCAPS caps{};
  if (Driver().waveInGetDevCaps(FDeviceID, &caps, sizeof caps) != MMSYSERR_NOERROR) return {};
  return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

TPCMFormatSet TWaveAudioIn::QueryDeviceFormats() {
  TPCMFormatSet formats;
  WAVEINCAPS caps{};
  if (Driver().waveInGetDevCaps(FDeviceID, &caps, sizeof caps) != MMSYSERR_NOERROR) {
    return formats;
  }
  // dwFormats has no bits for the 8000 Hz formats, so they are listed without asking the driver.
  formats.Include(Mono8Bit8000Hz);
  formats.Include(Stereo8bit8000Hz);
  formats.Include(Mono16bit8000Hz);
  formats.Include(Stereo16bit8000Hz);
  // Relies on the twelve enumerators following the order of the bits: bit 0 is Mono8bit11025Hz,
  // bit 3 the third one after it.
  for (int bit = 0; bit < 12; ++bit) {
    if (caps.dwFormats & (1u << bit))
      formats.Include(static_cast<TPCMFormat>(Mono8bit11025Hz + bit));
  }
  return formats;
}

uint32_t TWaveAudioIn::QueryPosition() {
  if (!GetActive()) return 0;
  MMTIME time{};
  time.wType = TIME_MS;
  if (Driver().waveInGetPosition(FDeviceHandle, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  // The driver may answer in another unit than the one asked for and says so in wType.
  return TimeToMilliseconds(time);
}

std::string TWaveAudioIn::QueryErrorText(MMRESULT Code) {
  char text[256] = {};
  if (Driver().waveInGetErrorText(Code, text, sizeof text) != MMSYSERR_NOERROR) return {};
  text[sizeof text - 1] = '\0';
  return text;
}

MMRESULT TWaveAudioIn::ProbeDevice() {
  WAVEINCAPS caps{};
  return Driver().waveInGetDevCaps(FDeviceID, &caps, sizeof caps);
}

bool TWaveAudioIn::IsFormatSupported(const WAVEFORMATEX* pWaveFormat) {
  return Driver().waveInOpen(nullptr, FDeviceID, pWaveFormat, nullptr, 0, WAVE_FORMAT_QUERY) ==
         MMSYSERR_NOERROR;
}

void TWaveAudioIn::ObtainWaveFormat(PWaveFormatEx& pWaveFormat, bool& FreeIt) {
  if (FPCMFormat != nonePCM) {
    FreeIt = true;
    pWaveFormat = static_cast<PWaveFormatEx>(std::calloc(1, sizeof(WAVEFORMATEX)));
    if (pWaveFormat == nullptr) throw std::bad_alloc();
    FillPCMFormat(*pWaveFormat, FPCMFormat);
  } else if (OnFormat) {
    OnFormat(this, pWaveFormat, FreeIt);
  }
}

// ---- Opening and closing --------------------------------------------------------------------

bool TWaveAudioIn::OpenDevice() {
  if (GetActive()) {
    if (FClosing) return false;
    throw EWaveAudioInvalidOperation("Device is aleardy open");
  }
  PWaveFormatEx format = nullptr;
  bool freeIt = true;
  // Captures by reference, since an OnFormat handler sets both values later, and covers the exits
  // by exception as well.
  TFinally release([&] {
    if (freeIt) std::free(format);
  });
  ObtainWaveFormat(format, freeIt);
  // Without a format there is nothing the driver could open.
  if (format == nullptr) return CheckResult(WAVERR_BADFORMAT);
  if (!CheckResult(
          Driver().waveInOpen(nullptr, FDeviceID, format, nullptr, 0, WAVE_FORMAT_QUERY))) {
    return false;
  }
  // Stops before cbSize, so a plain PCM record that ends there is not read past its end.
  std::memcpy(&FWaveFormat, format, offsetof(WAVEFORMATEX, cbSize));
  FDataLostReported = false;
  FLastLost = {};
  FLostMs = 0;
  HWAVEIN handle = 0;
  const MMRESULT result =
      Driver().waveInOpen(&handle, FDeviceID, format, FCallbackWindow.get(), 0, CALLBACK_WINDOW);
  if (result == MMSYSERR_NOERROR) FDeviceHandle = handle;
  return CheckResult(result);
}

bool TWaveAudioIn::CloseDevice() {
  if (FClosing) return false;
  if (!GetActive()) throw EWaveAudioInvalidOperation("Device is aleardy close");
  FClosing = true;
  // On a failed close this lets the caller try again; after a completed one NotifyDeactivate has
  // cleared the flag already.
  TFinally clear([this] { FClosing = false; });
  if (!FPaused && !CheckResult(Driver().waveInStop(FDeviceHandle))) return false;
  // With headers at the driver, the reset sends them back and CloseAfterLastBuffer asks for the
  // close once the last is released. With none, no buffer would come back to trigger that, so the
  // close is asked for here.
  bool closed = HeaderCount() == 0 ? CheckResult(Driver().waveInClose(FDeviceHandle))
                                   : CheckResult(Driver().waveInReset(FDeviceHandle));
  if (closed) {
    // Tells CloseAfterLastBuffer that FClosing is still in use here, even if its close request
    // fails.
    FWaitingForClose = true;
    TFinally notWaiting([this] { FWaitingForClose = false; });
    closed = WaitWhileActive();
  }
  return closed;
}

void TWaveAudioIn::AbandonDevice() {
  if (FDeviceHandle != 0) Driver().waveInAbandon(FDeviceHandle);
}

bool TWaveAudioIn::PauseDevice() {
  if (FPaused) return false;
  // On a closed device only the flag changes; DeviceOpened then leaves the device unstarted.
  if (GetActive() && !CheckResult(Driver().waveInStop(FDeviceHandle))) return false;
  FPaused = true;
  NotifyPause();
  return true;
}

bool TWaveAudioIn::ResumeDevice() {
  if (!FPaused) return false;
  if (GetActive() && !CheckResult(Driver().waveInStart(FDeviceHandle))) return false;
  FPaused = false;
  NotifyResume();
  return true;
}

// ---- Buffers --------------------------------------------------------------------------------

bool TWaveAudioIn::QueueBuffer(PWaveHdr H) {
  // Only a preparation made here is undone on failure; a header that came prepared stays so.
  const bool wasPrepared = (H->dwFlags & WHDR_PREPARED) != 0;
  if (!wasPrepared && !CheckResult(Driver().waveInPrepareHeader(FDeviceHandle, H, kHeaderSize))) {
    return false;
  }
  bool added = false;
  try {
    added = CheckResult(Driver().waveInAddBuffer(FDeviceHandle, H, kHeaderSize));
  } catch (...) {
    if (!wasPrepared) Driver().waveInUnprepareHeader(FDeviceHandle, H, kHeaderSize);
    throw;
  }
  if (!added && !wasPrepared) Driver().waveInUnprepareHeader(FDeviceHandle, H, kHeaderSize);
  return added;
}

bool TWaveAudioIn::QueueExternalBuffer(void* Data, uint32_t Size, bool Owned) {
  if (Size == 0) return false;  // a header of no bytes cannot be queued
  PWaveHdr H = nullptr;
  try {
    if (!ReallocHeader(H, Size, static_cast<char*>(Data))) return false;
    // From here on the block is freed together with the header; without the mark FreeHeader leaves
    // it to its owner.
    if (Owned) H->dwUser = Identity();
    if (QueueBuffer(H)) return true;
    ReallocHeader(H, 0);
  } catch (...) {
    ReallocHeader(H, 0);
    // Not lost: the failure goes where every unhandled failure of the device goes.
    HandleApplicationException(this);
  }
  return false;
}

void TWaveAudioIn::FillBufferQueue() {
  PWaveHdr H = nullptr;
  try {
    const uint32_t size = CalcBufferSize();
    uint32_t count = HeaderCount();
    while (count < BufferCount() && size != 0 && GetActive() && !FClosing &&
           ReallocHeader(H, size)) {
      if (!QueueBuffer(H)) {
        ReallocHeader(H, 0);
        break;
      }
      // The header is at the driver now. Null makes the next round allocate a new one and keeps
      // the catch from freeing this one.
      H = nullptr;
      ++count;
    }
  } catch (...) {
    ReallocHeader(H, 0);
    // The queue holds fewer buffers; the failure still reaches the application.
    HandleApplicationException(this);
  }
}

void TWaveAudioIn::HandleCapturedData(void*, uint32_t, bool&) {}

// ---- Notifications --------------------------------------------------------------------------

void TWaveAudioIn::DeviceOpened() {
  if (!GetActive()) return;
  // Queued before the start, so that capture finds buffers to fill.
  FillBufferQueue();
  // A close requested before the open notification arrived: the device is not started.
  if (!FPaused && !FClosing) FPaused = !CheckResult(Driver().waveInStart(FDeviceHandle));
  NotifyActivate();
}

void TWaveAudioIn::DeviceClosed() {
  FDeviceHandle = 0;
  NotifyDeactivate();
}

void TWaveAudioIn::DeviceBufferDone(PWaveHdr H) {
  if (H != nullptr && !IsOwnHeader(H)) return;  // not one of ours: nothing to touch
  // A failing level or data handler must not cost the recording its audio: the bytes are still
  // handed on and the header queued again; the handler's exception follows afterwards.
  std::exception_ptr eventFailure;
  auto notify = [&](auto&& event) {
    try {
      event();
    } catch (...) {
      if (!eventFailure) eventFailure = std::current_exception();
    }
  };
  try {
    if (H != nullptr &&
        CheckResult(Driver().waveInUnprepareHeader(FDeviceHandle, H, kHeaderSize)) &&
        H->dwBytesRecorded > 0) {
      bool freeIt = true;
      notify([&] { NotifyLevel(H->lpData, H->dwBytesRecorded); });
      notify([&] { NotifyData(H->lpData, H->dwBytesRecorded); });
      HandleCapturedData(H->lpData, H->dwBytesRecorded, freeIt);
      // The data was kept by HandleCapturedData. Without the mark the block is neither resized nor
      // freed here, and the header gets a new one.
      if (!freeIt) H->dwUser = 0;
    }
    if (H != nullptr) {
      const uint32_t size = CalcBufferSize();
      // H still counts in HeaderCount, hence the "or equal": with two headers and a count of 2 it
      // is queued again, while a count lowered to 1 releases it.
      if (!FClosing && HeaderCount() <= BufferCount() && size != 0 && ReallocHeader(H, size) &&
          QueueBuffer(H)) {
        H = nullptr;  // back at the driver
      } else {
        ReallocHeader(H, 0);
      }
    }
  } catch (...) {
    if (H != nullptr && IsOwnHeader(H)) {
      if (H->dwFlags & WHDR_PREPARED) Driver().waveInUnprepareHeader(FDeviceHandle, H, kHeaderSize);
      ReallocHeader(H, 0);
    }
    // Two failures but one throw: the handler's goes to the hook here, the other to the caller.
    if (eventFailure) HandleApplicationException(this, eventFailure);
    CloseAfterLastBufferReporting();
    throw;
  }
  if (eventFailure) {
    CloseAfterLastBufferReporting();
    std::rethrow_exception(eventFailure);
  }
  CloseAfterLastBuffer();
}

// For callers with an exception already on its way, which a second one must not replace.
void TWaveAudioIn::CloseAfterLastBufferReporting() noexcept {
  try {
    CloseAfterLastBuffer();
  } catch (...) {
    HandleApplicationException(this);
  }
}

void TWaveAudioIn::CloseAfterLastBuffer() {
  if (!FClosing || HeaderCount() != 0 || !GetActive()) return;
  // A close that nobody waits for (capture ended by the driver) and whose request failed is
  // over: the device stays open and can be closed again.
  bool closed = false;
  TFinally over([&] {
    if (!closed && !FWaitingForClose) FClosing = false;
  });
  // A granted request leaves FClosing set until the close notification reaches NotifyDeactivate.
  closed = CheckResult(Driver().waveInClose(FDeviceHandle));
}

void TWaveAudioIn::EndCaptureWithError(MMRESULT Code) {
  if (!GetActive() || FClosing) {
    CheckResult(Code);
    return;
  }
  // Set before the reset, so that returning buffers are released and not queued again.
  FClosing = true;
  // The buffers come back through the queue, after this returns; the last one closes.
  const MMRESULT reset =
      HeaderCount() == 0 ? MMSYSERR_NOERROR : Driver().waveInReset(FDeviceHandle);
  try {
    CheckResult(Code);
  } catch (...) {
    if (reset == MMSYSERR_NOERROR) {
      CloseAfterLastBufferReporting();
    } else {
      // After a failed reset the close cannot go on, so the closing state is given up and the
      // device can be closed again.
      FClosing = false;
    }
    throw;
  }
  if (reset != MMSYSERR_NOERROR) {
    FClosing = false;
    CheckResult(reset);
    return;
  }
  CloseAfterLastBuffer();
}

void TWaveAudioIn::DeviceError(MMRESULT Code, bool Ended) {
  if (!GetActive()) return;
  if (!Ended) {
    if (Code == WAVERR_DATALOST) {
      // One report for each opening; OpenDevice clears the flag.
      if (FDataLostReported) return;
      FDataLostReported = true;
    }
    CheckResult(Code);
    return;
  }
  // Capture has ended for good: the device closes as if asked to. Every queued header comes
  // back and is released; after the last one (or now, when none is queued) the driver's close.
  const bool closeRunning = FClosing;
  FClosing = true;
  try {
    CheckResult(Code);
  } catch (...) {
    // A close already under way finishes by itself; only one begun here needs the check for the
    // last buffer.
    if (!closeRunning) CloseAfterLastBufferReporting();
    throw;
  }
  if (!closeRunning) CloseAfterLastBuffer();
}

void TWaveAudioIn::DeviceDataLost(uint64_t Bytes, uint64_t AtBytes) {
  if (!GetActive() || Bytes == 0) return;
  const auto ms = [this](uint64_t bytes) {
    const uint64_t rate = std::max<uint32_t>(FWaveFormat.nAvgBytesPerSec, 1);
    // Adding half the rate rounds to the nearest: at 176400 bytes a second, 100 bytes give 188200
    // / 176400 = 1 ms. The rate is at least 1, so it can divide.
    return static_cast<uint32_t>(std::min<uint64_t>((bytes * 1000 + rate / 2) / rate, UINT32_MAX));
  };
  FLastLost = {ms(Bytes), ms(AtBytes)};
  // Held at the 32-bit maximum instead of wrapping to a small total.
  FLostMs = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{FLostMs} + FLastLost.Ms, UINT32_MAX));
  // Comes last: it may throw, and an OnError handler finds both figures already updated.
  CheckResult(WAVERR_DATALOST);
}
