// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/QueuedDriver.h"

#include "capture/driver/ResultTexts.h"

// ---- The stream of one handle ---------------------------------------------------------------

TCaptureStream::TCaptureStream(HWAVEIN Handle, const WAVEFORMATEX& Format,
                               TNotificationQueue* Target, uint64_t StoreLimit)
    : FHandle(Handle),
      FFormat(Format),
      FTarget(Target),
      FQueue(Handle, Format, Target, StoreLimit) {}

// Runs on the caller's thread, not through Owned; the stream is told of the header only once the
// queue has accepted it.
MMRESULT TCaptureStream::Add(WAVEHDR* Header) {
  const MMRESULT result = FQueue.Add(Header);
  if (result == MMSYSERR_NOERROR) Added();
  return result;
}

MMRESULT TCaptureStream::Start() {
  MMRESULT result = MMSYSERR_NOERROR;
  // Capture that has ended does not start again: the caller gets the code it ended with.
  Owned([&] { result = FQueue.Ended() ? FQueue.EndCode() : StartCapture(); });
  return result;
}

MMRESULT TCaptureStream::Stop() {
  Owned([&] {
    // Headers added just before the call may not have been taken over yet. They must be in the
    // queue before the halt, so that the last audio can go into them.
    FQueue.TakeAdded();
    if (FQueue.Ended()) return;
    // A failure on the way ends capture (every header comes back); the stop itself has happened.
    HaltCapture(false);
    FQueue.Stopped();
  });
  return MMSYSERR_NOERROR;
}

MMRESULT TCaptureStream::Reset() {
  Owned([&] {
    FQueue.TakeAdded();
    // Halting with forget set means the audio still on its way is not wanted. The queue is reset
    // even after capture has ended, so the call works in that state too.
    if (!FQueue.Ended()) HaltCapture(true);
    FQueue.Reset();
  });
  return MMSYSERR_NOERROR;
}

MMRESULT TCaptureStream::Close() {
  bool queued = false;
  Owned([&] {
    FQueue.TakeAdded();
    queued = !FQueue.Empty();
  });
  // Headers still queued belong to the caller, so the close is refused and nothing is changed; a
  // Reset first makes it possible. The close notification is posted last, after the stream has
  // been released.
  if (queued) return WAVERR_STILLPLAYING;
  Owned([&] { FQueue.Forget(); });
  Release();
  PostClose();
  return MMSYSERR_NOERROR;
}

void TCaptureStream::PostClose() {
  if (FTarget != nullptr) FTarget->Post(MM_WIM_CLOSE, FHandle, 0);
}

// Unlike Close, it neither refuses when headers are queued nor posts a close notification.
void TCaptureStream::Abandon() {
  Owned([&] { FQueue.Forget(); });
  Release();
}

// ---- The driver -----------------------------------------------------------------------------

TQueuedWaveInDriver::~TQueuedWaveInDriver() = default;

void TQueuedWaveInDriver::CloseAll() {
  std::map<HWAVEIN, std::shared_ptr<TCaptureStream>> streams;
  {
    // The map is emptied under the lock, but the streams are abandoned outside it, because that
    // may have to wait for another thread.
    std::lock_guard<std::mutex> guard(FLock);
    streams.swap(FStreams);
  }
  for (auto& [handle, stream] : streams) stream->Abandon();
}

// Returns a shared reference, so a stream in use by one call outlives its removal from the map by
// another.
std::shared_ptr<TCaptureStream> TQueuedWaveInDriver::Find(HWAVEIN handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  auto found = FStreams.find(handle);
  return found == FStreams.end() ? nullptr : found->second;
}

std::shared_ptr<TCaptureStream> TQueuedWaveInDriver::Take(HWAVEIN handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto found = FStreams.find(handle);
  if (found == FStreams.end()) return nullptr;
  auto stream = std::move(found->second);
  FStreams.erase(found);
  return stream;
}

void TQueuedWaveInDriver::ForEachStream(const std::function<void(TCaptureStream&)>& Visit) const {
  // The lock is held during the visits and is not recursive: Visit must not call anything that
  // takes FLock, such as Find or Take.
  std::lock_guard<std::mutex> guard(FLock);
  for (const auto& [handle, stream] : FStreams) Visit(*stream);
}

uint32_t TQueuedWaveInDriver::waveInGetNumDevs() {
  return Enter(TWaveInCall::GetNumDevs) == MMSYSERR_NOERROR ? CountDevices() : 0;
}

MMRESULT TQueuedWaveInDriver::waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps, uint32_t size) {
  if (MMRESULT r = Enter(TWaveInCall::GetDevCaps)) return r;
  if (!IsOurDevice(deviceId)) return MMSYSERR_BADDEVICEID;
  if (caps == nullptr || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  // Filled in a local first, so the caller's structure stays unchanged when the device cannot be
  // described.
  WAVEINCAPS described{};
  if (MMRESULT r = DescribeDevice(described)) return r;
  *caps = described;
  return MMSYSERR_NOERROR;
}

MMRESULT TQueuedWaveInDriver::waveInGetErrorText(MMRESULT code, char* text, uint32_t size) {
  if (MMRESULT r = Enter(TWaveInCall::GetErrorText)) return r;
  return CopyResultText(code, ResultText(code), text, size);
}

MMRESULT TQueuedWaveInDriver::waveInOpen(HWAVEIN* handle, uint32_t deviceId,
                                         const WAVEFORMATEX* format, TNotificationQueue* callback,
                                         uintptr_t, uint32_t flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  if (MMRESULT r = Enter(query ? TWaveInCall::Query : TWaveInCall::Open)) return r;
  if (!IsOurDevice(deviceId)) return MMSYSERR_BADDEVICEID;
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  if (!CanRecord(*format)) return WAVERR_BADFORMAT;
  // A query ends here, with the format judged but no stream opened. It therefore needs neither a
  // handle nor a callback, which are checked only below.
  if (query) return MMSYSERR_NOERROR;
  if (handle == nullptr || callback == nullptr || (flags & CALLBACK_WINDOW) == 0) {
    return MMSYSERR_INVALPARAM;
  }
  HWAVEIN opened;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // The stream needs its handle before it is created, so the number is drawn first; a failed
    // open uses it up. The lock is not held during OpenStream, which may wait for the device.
    opened = FNextHandle++;
  }
  MMRESULT result = MMSYSERR_NOERROR;
  std::shared_ptr<TCaptureStream> stream = OpenStream(opened, *format, callback, result);
  // A backend that returns no stream but reports no error still makes the call fail.
  if (!stream) return result != MMSYSERR_NOERROR ? result : MMSYSERR_ERROR;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStreams.emplace(opened, stream);
  }
  *handle = opened;
  // Posted only once the stream is in the map and the handle is written, so whoever receives the
  // message can use the handle at once.
  stream->Queue().Post(MM_WIM_OPEN, opened, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT TQueuedWaveInDriver::waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  if (MMRESULT r = Enter(TWaveInCall::Prepare)) return r;
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  // Preparing is only a mark that waveInAddBuffer asks for; the other flags are kept.
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TQueuedWaveInDriver::waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header,
                                                    uint32_t size) {
  if (MMRESULT r = Enter(TWaveInCall::Unprepare)) return r;
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // A queued header may still be written to, so it has to come back first. Unpreparing a header
  // that was never prepared succeeds.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TQueuedWaveInDriver::waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  if (MMRESULT r = Enter(TWaveInCall::AddBuffer)) return r;
  auto stream = Find(handle);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr ||
      header->dwBufferLength == 0) {
    return MMSYSERR_INVALPARAM;
  }
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  // Adding a header that is already queued would put the same buffer in line twice.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  return stream->Add(header);
}

MMRESULT TQueuedWaveInDriver::PassOn(TWaveInCall call, HWAVEIN handle,
                                     MMRESULT (TCaptureStream::*operation)()) {
  if (MMRESULT r = Enter(call)) return r;
  // The local reference keeps the stream alive through the operation, even if another call takes
  // the handle out of the map.
  auto stream = Find(handle);
  return stream ? ((*stream).*operation)() : MMSYSERR_INVALHANDLE;
}

MMRESULT TQueuedWaveInDriver::waveInStart(HWAVEIN handle) {
  return PassOn(TWaveInCall::Start, handle, &TCaptureStream::Start);
}

MMRESULT TQueuedWaveInDriver::waveInStop(HWAVEIN handle) {
  return PassOn(TWaveInCall::Stop, handle, &TCaptureStream::Stop);
}

MMRESULT TQueuedWaveInDriver::waveInReset(HWAVEIN handle) {
  return PassOn(TWaveInCall::Reset, handle, &TCaptureStream::Reset);
}

MMRESULT TQueuedWaveInDriver::waveInClose(HWAVEIN handle) {
  if (MMRESULT r = Enter(TWaveInCall::Close)) return r;
  // Looked up, not taken: Close can refuse with WAVERR_STILLPLAYING, and the handle must then go
  // on working. It leaves the map only after success.
  auto stream = Find(handle);
  if (!stream) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = stream->Close();
  if (result == MMSYSERR_NOERROR) Take(handle);
  return result;
}

MMRESULT TQueuedWaveInDriver::waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) {
  if (MMRESULT r = Enter(TWaveInCall::GetPosition)) return r;
  auto stream = Find(handle);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  *time = DescribePosition(stream->Queue().PositionBytes(), stream->Format(),
                           PositionType(time->wType));
  return MMSYSERR_NOERROR;
}

MMRESULT TQueuedWaveInDriver::waveInAbandon(HWAVEIN handle) {
  if (MMRESULT r = Enter(TWaveInCall::Abandon)) return r;
  // Taken out of the map first, so that later calls no longer find the handle while the stream is
  // being let go.
  auto stream = Take(handle);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->Abandon();
  return MMSYSERR_NOERROR;
}

// With 44100 Hz stereo 16-bit audio (176400 bytes a second), 264600 bytes are 1500 ms or 66150
// samples, a sample here being one block of all channels. A zero rate or block size gives 0
// instead of a division by zero.
MMTIME TQueuedWaveInDriver::DescribePosition(uint64_t bytes, const WAVEFORMATEX& f, uint32_t type) {
  MMTIME time{};
  // Positions are 64-bit but the fields have 32 bits, so a long recording stays at the maximum
  // instead of wrapping. At 176400 bytes a second, the byte count gets there after about 6 hours
  // 45 minutes.
  const auto cut = [](uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
  };
  switch (type) {
    case TIME_MS:
      time.wType = TIME_MS;
      time.u.ms = f.nAvgBytesPerSec ? cut(bytes * 1000 / f.nAvgBytesPerSec) : 0;
      break;
    case TIME_BYTES:
      time.wType = TIME_BYTES;
      time.u.cb = cut(bytes);
      break;
    case TIME_SAMPLES:
      time.wType = TIME_SAMPLES;
      time.u.sample = f.nBlockAlign ? cut(bytes / f.nBlockAlign) : 0;
      break;
    case TIME_SMPTE: {
      time.wType = TIME_SMPTE;
      // 3725 whole seconds become 1 h, 2 min, 5 s.
      const uint64_t seconds = f.nAvgBytesPerSec ? bytes / f.nAvgBytesPerSec : 0;
      const uint64_t rest = f.nAvgBytesPerSec ? bytes % f.nAvgBytesPerSec : 0;
      time.u.smpte.hour = static_cast<uint8_t>(seconds / 3600);
      time.u.smpte.min = static_cast<uint8_t>(seconds / 60 % 60);
      time.u.smpte.sec = static_cast<uint8_t>(seconds % 60);
      time.u.smpte.fps = 30;
      // The bytes past the last whole second, in thirtieths: 88200 of 176400 give frame 15. The
      // rest is always less than a second, so the frame stays within 0 to 29.
      time.u.smpte.frame =
          f.nAvgBytesPerSec ? static_cast<uint8_t>(rest * 30 / f.nAvgBytesPerSec) : 0;
      break;
    }
    // Any other type is answered with the byte count, marked as ticks.
    default:
      time.wType = TIME_TICKS;
      time.u.ticks = cut(bytes);
      break;
  }
  return time;
}
