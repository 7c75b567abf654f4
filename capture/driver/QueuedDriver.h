// SPDX-License-Identifier: GPL-3.0-or-later
// What every backend of the wave-in driver shares (WaveInDriver.h): the checks of each call, the
// handle table, and per open handle a stream that owns its header queue (HeaderQueue.h) and
// keeps the stop, reset and close rules. A backend says which formats and devices it has and
// answers with its own texts; its stream only captures audio into the queue, halts, and reports
// its own faults.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "capture/driver/HeaderQueue.h"
#include "capture/driver/WaveInDriver.h"

// The calls of the interface, as a backend's hook sees them (a log, injected failures).
enum class TWaveInCall {
  GetNumDevs,
  GetDevCaps,
  GetErrorText,
  Query,  // waveInOpen with WAVE_FORMAT_QUERY
  Open,   // waveInOpen that opens
  Prepare,
  Unprepare,
  AddBuffer,
  Start,
  Stop,
  Reset,
  Close,
  GetPosition,
  Abandon
};

// One open handle of a backend.
class TCaptureStream {
 public:
  TCaptureStream(HWAVEIN Handle, const WAVEFORMATEX& Format, TNotificationQueue* Target,
                 uint64_t StoreLimit = 0);
  virtual ~TCaptureStream() = default;
  TCaptureStream(const TCaptureStream&) = delete;
  TCaptureStream& operator=(const TCaptureStream&) = delete;

  HWAVEIN Handle() const { return FHandle; }
  const WAVEFORMATEX& Format() const { return FFormat; }
  THeaderQueue& Queue() { return FQueue; }
  const THeaderQueue& Queue() const { return FQueue; }

  MMRESULT Add(WAVEHDR* Header);
  MMRESULT Start();
  MMRESULT Stop();
  MMRESULT Reset();
  // WAVERR_STILLPLAYING while headers are queued; otherwise the stream is released and
  // MM_WIM_CLOSE follows.
  MMRESULT Close();
  void Abandon();

 protected:
  // Runs Work where the queue's owner runs (the backend's capture thread, or under its lock),
  // and returns when it is done.
  virtual void Owned(const std::function<void()>& Work) = 0;
  // Owned: begins or resumes capture into the queue (the queue has not ended).
  virtual MMRESULT StartCapture() = 0;
  // Owned: halts capture, keeping what was captured up to now in the queue; Forget: a reset,
  // which also wants nothing the backend still holds from before.
  virtual void HaltCapture(bool Forget) = 0;
  // A header was added (from the device's thread).
  virtual void Added() {}
  // Releases what the stream holds, at a close or when abandoned (not owned).
  virtual void Release() {}
  // Posts MM_WIM_CLOSE once a close has released the stream.
  virtual void PostClose();

 private:
  const HWAVEIN FHandle;
  const WAVEFORMATEX FFormat;
  TNotificationQueue* const FTarget;
  THeaderQueue FQueue;
};

class TQueuedWaveInDriver : public TWaveInDriver {
 public:
  ~TQueuedWaveInDriver() override;

  uint32_t waveInGetNumDevs() final;
  MMRESULT waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps, uint32_t size) final;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size) final;
  MMRESULT waveInOpen(HWAVEIN* handle, uint32_t deviceId, const WAVEFORMATEX* format,
                      TNotificationQueue* callback, uintptr_t instance, uint32_t flags) final;
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) final;
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) final;
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) final;
  MMRESULT waveInStart(HWAVEIN handle) final;
  MMRESULT waveInStop(HWAVEIN handle) final;
  MMRESULT waveInReset(HWAVEIN handle) final;
  MMRESULT waveInClose(HWAVEIN handle) final;
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) final;
  MMRESULT waveInAbandon(HWAVEIN handle) final;

  // The position `bytes` of `format` as an MMTIME of type `type` (TIME_MS, TIME_BYTES,
  // TIME_SAMPLES, TIME_SMPTE; any other type gets TIME_TICKS, counted in bytes).
  static MMTIME DescribePosition(uint64_t bytes, const WAVEFORMATEX& format, uint32_t type);

 protected:
  // Called first in every call, before any check: a failure it gives is the call's answer.
  virtual MMRESULT Enter(TWaveInCall) { return MMSYSERR_NOERROR; }
  virtual uint32_t CountDevices() = 0;
  // Fills the capabilities of the one device (its ids checked already).
  virtual MMRESULT DescribeDevice(WAVEINCAPS& caps) = 0;
  // The backend's own text for a code, or nullptr for the generic one (ResultTexts.h).
  virtual const char* ResultText(MMRESULT) { return nullptr; }
  virtual bool CanRecord(const WAVEFORMATEX& format) = 0;
  // Opens a stream for a handle; nullptr with the reason in `result` when it cannot.
  virtual std::shared_ptr<TCaptureStream> OpenStream(HWAVEIN handle, const WAVEFORMATEX& format,
                                                     TNotificationQueue* callback,
                                                     MMRESULT& result) = 0;
  // The time type a position is answered in, when `asked` was asked for.
  virtual uint32_t PositionType(uint32_t asked) = 0;

  std::shared_ptr<TCaptureStream> Find(HWAVEIN handle) const;
  // Runs Visit on every open stream, the table locked (no call of the interface meanwhile).
  void ForEachStream(const std::function<void(TCaptureStream&)>& Visit) const;
  // Releases every stream; a backend calls it first in its destructor.
  void CloseAll();

 private:
  static bool IsOurDevice(uint32_t deviceId) { return deviceId == 0 || deviceId == WAVE_MAPPER; }
  std::shared_ptr<TCaptureStream> Take(HWAVEIN handle);
  // Enter, then the handle's stream does the operation.
  MMRESULT PassOn(TWaveInCall call, HWAVEIN handle, MMRESULT (TCaptureStream::*operation)());

  mutable std::mutex FLock;
  std::map<HWAVEIN, std::shared_ptr<TCaptureStream>> FStreams;
  HWAVEIN FNextHandle = 1;
};
