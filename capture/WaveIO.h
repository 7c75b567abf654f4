// SPDX-License-Identifier: GPL-3.0-or-later
// The wave device base: buffer settings, the pool of buffer headers, the callback queue through
// which the driver's notifications arrive, result checking, position conversion and the events.
// The device-specific work is left to TWaveAudioIn (WaveIn.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/Component.h"
#include "capture/driver/NotificationQueue.h"
#include "capture/driver/WaveInDriver.h"
#include "wave/WaveUtils.h"

// ---- Events ---------------------------------------------------------------------------------

using TWaveAudioEvent = std::function<void(TObject* Sender)>;
using TWaveAudioLevelEvent = std::function<void(TObject* Sender, int32_t Level)>;
// The handler sets pWaveFormat to a format record. With FreeIt left true the record must come
// from std::malloc: the device frees it with std::free. Setting FreeIt false keeps it the
// handler's.
using TWaveAudioGetFormatEvent =
    std::function<void(TObject* Sender, PWaveFormatEx& pWaveFormat, bool& FreeIt)>;
using TWaveAudioDataEvent =
    std::function<void(TObject* Sender, const void* Buffer, uint32_t BufferSize)>;

// ---- Exceptions -----------------------------------------------------------------------------

class EWaveAudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A driver call failed and no OnError handler is assigned; the message is the driver's text.
class EWaveAudioSysError : public EWaveAudioError {
 public:
  using EWaveAudioError::EWaveAudioError;
};
// The device's state does not allow the operation.
class EWaveAudioInvalidOperation : public EWaveAudioError {
 public:
  using EWaveAudioError::EWaveAudioError;
};

// ---- The application's exception hook -------------------------------------------------------

// An exception that escapes the handling of a notification (an event handler's included) is
// handed here, with the device as Sender, and goes no further. Without a handler it is written
// to standard error.
using TExceptionHandler = std::function<void(TObject* Sender, const std::exception& E)>;
void SetApplicationExceptionHandler(TExceptionHandler Handler);
// Hands the exception being handled (std or not) to the hook. Call only inside a catch block.
void HandleApplicationException(TObject* Sender) noexcept;
void HandleApplicationException(TObject* Sender, std::exception_ptr Failure) noexcept;

// ---- Format set -----------------------------------------------------------------------------

class TPCMFormatSet {
 public:
  void Include(TPCMFormat Format) { FBits |= Bit(Format); }
  bool Contains(TPCMFormat Format) const { return (FBits & Bit(Format)) != 0; }
  bool Empty() const { return FBits == 0; }
  bool operator==(const TPCMFormatSet&) const = default;

 private:
  static uint32_t Bit(TPCMFormat Format) { return Format <= 31 ? 1u << Format : 0u; }
  uint32_t FBits = 0;
};

// ---- The callback message -------------------------------------------------------------------

struct TMessage {
  uint32_t Msg;
  uintptr_t WParam;
  uintptr_t LParam;
  intptr_t Result;
};

// ---- The device base ------------------------------------------------------------------------

class TWaveAudioIO : public TComponent {
 public:
  explicit TWaveAudioIO(TComponent* Owner = nullptr);
  ~TWaveAudioIO() override;

  // Properties.
  bool Active() { return GetActive(); }
  void SetActive(bool Value);
  bool Paused() { return GetPaused(); }
  void SetPaused(bool Value);
  uint32_t Position() { return QueryPosition(); }
  uint16_t BufferLength() const { return FBufferLength; }
  void SetBufferLength(uint16_t Value);
  uint16_t BufferCount() const { return FBufferCount; }
  void SetBufferCount(uint16_t Value);

  TWaveAudioEvent OnActivate;
  TWaveAudioEvent OnDeactivate;
  TWaveAudioEvent OnPause;
  TWaveAudioEvent OnResume;
  TWaveAudioEvent OnError;
  TWaveAudioLevelEvent OnLevel;
  TWaveAudioDataEvent OnData;

  uint16_t HeaderCount() const { return static_cast<uint16_t>(FHeaders.size()); }
  uint32_t CalcBufferSize() const;
  MMRESULT LastError() const { return FLastError; }
  std::string LastErrorText() { return QueryErrorText(FLastError); }
  bool CheckResult(MMRESULT Code);
  uint32_t TimeToMilliseconds(const MMTIME& Time) const;
  bool IsPCMFormatSupported(TPCMFormat Format);
  uint32_t DeviceID() const { return FDeviceID; }
  const WAVEFORMATEX& WaveFormat() const { return FWaveFormat; }

  // The queue the driver posts to. The owner's event loop watches its WakeFd() and calls
  // DispatchPending(); tests pump it the same way.
  TNotificationQueue& CallbackQueue() { return *FCallbackWindow; }

  // The driver every call goes to; it can only be changed while the device is closed
  // (EWaveAudioInvalidOperation otherwise). A null driver answers every call with
  // MMSYSERR_NODRIVER.
  void SetDriver(std::shared_ptr<TWaveInDriver> Driver);

  // How long a closing device may stay silent before the close counts as failed (5 s).
  void SetCloseTimeout(std::chrono::milliseconds Timeout) { FCloseTimeout = Timeout; }

  virtual void HandleCallbackMessage(TMessage& Message);

 protected:
  virtual void DeviceOpened() {}
  virtual void DeviceClosed() {}
  virtual void DeviceBufferDone(PWaveHdr) {}
  // Ours: a driver error during capture (MM_WIM_ERROR); Ended when capture has stopped for good.
  virtual void DeviceError(MMRESULT, bool /*Ended*/) {}
  // Ours: a stretch of audio the driver could not record (MM_WIM_DATALOST): its length in bytes
  // and the bytes captured before it.
  virtual void DeviceDataLost(uint64_t /*Bytes*/, uint64_t /*AtBytes*/) {}
  virtual void PlaybackOpened() {}
  virtual void PlaybackClosed() {}
  virtual void PlaybackBufferDone(PWaveHdr) {}
  virtual uint32_t QueryDeviceCount() = 0;
  virtual bool GetActive() = 0;
  virtual bool GetPaused() = 0;
  virtual std::string QueryDeviceName() = 0;
  virtual TPCMFormatSet QueryDeviceFormats() = 0;
  virtual uint32_t QueryPosition() = 0;
  virtual std::string QueryErrorText(MMRESULT Code) = 0;
  virtual void ObtainWaveFormat(PWaveFormatEx& pWaveFormat, bool& FreeIt) = 0;
  virtual MMRESULT ProbeDevice() = 0;
  virtual bool OpenDevice() = 0;
  virtual bool CloseDevice() = 0;
  virtual bool PauseDevice() = 0;
  virtual bool ResumeDevice() = 0;
  virtual void FillBufferQueue() = 0;
  virtual void NotifyActivate();
  virtual void NotifyDeactivate();
  virtual void NotifyPause();
  virtual void NotifyResume();
  virtual void ReportError();
  virtual void NotifyLevel(const void* Data, uint32_t Size);
  virtual void NotifyData(const void* Data, uint32_t Size);
  virtual bool IsFormatSupported(const WAVEFORMATEX* pWaveFormat) = 0;

  // Size 0 releases H; otherwise sets H up with a block of Size bytes (the device's own, or Ext).
  bool ReallocHeader(PWaveHdr& H, uint32_t Size, char* Ext = nullptr);
  // Handles this device's notifications until it is closed. Gives false when the device stayed
  // silent for the close timeout: the close is then reported as failed, the driver lets go of the
  // handle, the headers are released and DeviceClosed runs all the same.
  bool WaitWhileActive();
  // Releases every header the device owns (the driver must no longer hold any).
  void ReleaseAllHeaders();
  bool IsOwnHeader(PWaveHdr H) const;
  // Forgets the open handle after a close that never completed (see WaitWhileActive).
  virtual void AbandonDevice() {}

  // Begins destruction while the most derived object is still whole: marks the component as
  // being destroyed and closes an open device. Every concrete destructor calls it first; it acts
  // once.
  void BeginDestruction() noexcept;

  TWaveInDriver& Driver() const { return *FDriver; }
  uintptr_t Identity() const { return reinterpret_cast<uintptr_t>(this); }

  uint32_t FDeviceID = WAVE_MAPPER;
  MMRESULT FLastError = MMSYSERR_NOERROR;
  bool FClosing = false;
  std::unique_ptr<TNotificationQueue> FCallbackWindow;
  std::vector<PWaveHdr> FHeaders;
  WAVEFORMATEX FWaveFormat{};

 private:
  void Dispatch(const TWaveNotification& Notification) noexcept;
  void FreeHeader(PWaveHdr H);

  uint16_t FBufferLength = 1000;
  uint16_t FBufferCount = 2;
  std::shared_ptr<TWaveInDriver> FDriver;
  std::chrono::milliseconds FCloseTimeout{5000};
  bool FDestructionBegun = false;
};
