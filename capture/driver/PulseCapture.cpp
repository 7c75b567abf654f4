// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/PulseCapture.h"

#include <algorithm>
#include <cstring>

namespace {

// The fragment size until the first start, when the headers tell theirs, and the length of a
// small packet for the pacing of reads.
constexpr uint32_t kInitialFragmentMs = 200;
// The shortest fragment that follows the headers.
constexpr uint32_t kLeastFragmentMs = 10;
// A pause between two reads beyond a fragment's time that makes a stall of this side.
constexpr std::chrono::milliseconds kStall{500};
// How often the server is asked again which byte is the sound of the present moment: a sound
// card's clock runs a little apart from this machine's.
constexpr std::chrono::seconds kSoundClockRefresh{10};

pa_sample_spec SampleSpecOf(const WAVEFORMATEX& format) {
  pa_sample_spec spec;
  spec.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  spec.rate = format.nSamplesPerSec;
  spec.channels = static_cast<uint8_t>(format.nChannels);
  return spec;
}

}  // namespace

TPulseCapture::TPulseCapture(HWAVEIN handle, const WAVEFORMATEX& format, TNotificationQueue* queue,
                             const TPulseOptions& options)
    : TCaptureStream(handle, format, queue, BytesForMs(format, options.MaxBufferedMs)),
      FOptions(options),
      FFragmentBytes(
          BytesForMs(format, options.FragmentMs != 0 ? options.FragmentMs : kInitialFragmentMs)),
      FDrainFragmentBytes(std::min(FFragmentBytes, BytesForMs(format, 5))),
      FRunClock(format, FFragmentBytes),
      FSound(format),
      FPace(std::max<uint32_t>(
          (options.FragmentMs != 0 ? options.FragmentMs : kInitialFragmentMs) / 4, 1)) {}

TPulseCapture::~TPulseCapture() { Teardown(); }

MMRESULT TPulseCapture::Open() {
  FSilent = true;  // a failed open posts nothing
  FConnection = std::make_unique<TPulseConnection>();
  MMRESULT result = FConnection->Connect(FOptions.ConnectTimeout);
  if (result != MMSYSERR_NOERROR) {
    FConnection.reset();
    return result;
  }
  FConnection->SetOnLost([this] { Fail(WAVERR_DEVICELOST); });
  // A header added while audio waits for one: into it at once.
  FConnection->SetOnWake([this] {
    if (Queue().Waiting() && FStream != nullptr) Queue().Flush();
  });
  result = CreateStream();
  if (result == MMSYSERR_NOERROR && !FConnection->StartThread()) result = MMSYSERR_NOMEM;
  if (result != MMSYSERR_NOERROR) {
    Teardown();
    return result;
  }
  FSilent = false;
  return MMSYSERR_NOERROR;
}

MMRESULT TPulseCapture::CreateStream() {
  pa_sample_spec spec = SampleSpecOf(Format());
  // A recording of sound production, so that the desktop's sound settings can tell it and its
  // policies treat it as such; the program's icon beside it.
  pa_proplist* properties = pa_proplist_new();
  if (properties == nullptr) return MMSYSERR_NOMEM;
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "tirsolet");
  FStream =
      pa_stream_new_with_proplist(FConnection->Context(), "Grabación", &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (FStream == nullptr) return MMSYSERR_NOMEM;
  pa_stream_set_state_callback(FStream, &TPulseCapture::StreamStateChanged, this);
  pa_stream_set_read_callback(FStream, &TPulseCapture::StreamReadable, this);

  FAttributes.maxlength =
      std::max(BytesForMs(Format(), FOptions.MaxBufferedMs), 2 * FFragmentBytes);
  FAttributes.fragsize = FFragmentBytes;
  FAttributes.tlength = FAttributes.prebuf = FAttributes.minreq = static_cast<uint32_t>(-1);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(FStream, nullptr, &FAttributes, flags) < 0) {
    return FConnection->Ready() ? MMSYSERR_ERROR : MMSYSERR_NODRIVER;
  }
  bool ready = FConnection->WaitUntil(
      [this] {
        pa_stream_state_t state = pa_stream_get_state(FStream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      FOptions.OperationTimeout);
  if (!ready || pa_stream_get_state(FStream) != PA_STREAM_READY) {
    return FConnection->Ready() ? MMSYSERR_ERROR : MMSYSERR_NODRIVER;
  }
  return MMSYSERR_NOERROR;
}

bool TPulseCapture::Discard() {
  if (!FConnection->WaitOperation(pa_stream_flush(FStream, nullptr, nullptr),
                                  FOptions.OperationTimeout)) {
    Fail(WAVERR_DEVICELOST);
    return false;
  }
  while (pa_stream_readable_size(FStream) > 0) {
    const void* data = nullptr;
    size_t length = 0;
    if (pa_stream_peek(FStream, &data, &length) < 0 || length == 0) break;
    FTakenBytes += length;
    pa_stream_drop(FStream);
  }
  return true;
}

// An added header waits for the loop's thread, which takes it before it next reads audio or runs
// a call: a queue that never runs dry costs no wake-up per header. Audio waits for it: the loop
// takes it now rather than at its next read.
void TPulseCapture::Added() {
  if (Queue().Waiting()) FConnection->Wake();
}

void TPulseCapture::Owned(const std::function<void()>& Work) {
  if (FConnection) {
    FConnection->Call(Work);
  } else {
    Work();
  }
}

MMRESULT TPulseCapture::StartCapture() {
  if (FStarted) return MMSYSERR_NOERROR;
  // Started before the uncork, so that audio arriving while the uncork is confirmed is kept.
  FStarted = true;
  FRunClock.Restart();
  FSound.Clear();
  if (FitFragmentToHeaders() && Cork(false)) return MMSYSERR_NOERROR;
  FStarted = false;
  return WAVERR_DEVICELOST;
}

void TPulseCapture::HaltCapture(bool forget) {
  if (FStarted) {
    Halt();
  } else if (forget && !FFailed) {
    // What the server still holds was captured before the stop: it is not wanted any more.
    Discard();
  }
}

void TPulseCapture::Release() { Teardown(); }

bool TPulseCapture::Cork(bool cork) {
  bool done = FConnection->WaitOperation(pa_stream_cork(FStream, cork ? 1 : 0, nullptr, nullptr),
                                         FOptions.OperationTimeout);
  // A server that does not answer in time is as good as gone.
  if (!done) Fail(WAVERR_DEVICELOST);
  return done;
}

bool TPulseCapture::SetFragmentSize(uint32_t bytes) {
  pa_buffer_attr attributes = FAttributes;
  attributes.fragsize = bytes;
  bool done = FConnection->WaitOperation(
      pa_stream_set_buffer_attr(FStream, &attributes, nullptr, nullptr), FOptions.OperationTimeout);
  if (!done) Fail(WAVERR_DEVICELOST);
  return done;
}

// The server sends a fragment when it has one: one the size of a header fills it in one packet,
// and neither this side nor the server wakes more often than headers come back. Bounded by half
// of what the server keeps for the stream, so that a full fragment never meets a full buffer.
bool TPulseCapture::FitFragmentToHeaders() {
  if (FOptions.FragmentMs != 0) return true;
  Queue().TakeAdded();
  if (Queue().Empty()) return true;
  uint32_t bytes = Queue().FrontLength();
  bytes = std::clamp(bytes, BytesForMs(Format(), kLeastFragmentMs), FAttributes.maxlength / 2);
  bytes -= bytes % Format().nBlockAlign;
  if (bytes == FFragmentBytes) return true;
  if (!SetFragmentSize(bytes)) return false;
  FFragmentBytes = bytes;
  FAttributes.fragsize = bytes;
  FRunClock.SetChunkBytes(bytes);
  return true;
}

// Before capture halts, the sound up to this moment is taken, and nothing after it: the server's
// timing tells which byte the source captures now (SoundOf). Audio after that byte which is
// already here (a monitor's, not heard yet) is left out, unless it is in the headers already;
// audio up to it that is not here yet (in the server, or in the source itself) is asked for with
// a short fragment, which makes the server and the source send it at once, and waited for,
// within one fragment's time of the stop.
void TPulseCapture::Drain() {
  const auto began = TClock::now();
  if (!FConnection->WaitOperation(pa_stream_update_timing_info(FStream, nullptr, nullptr),
                                  FOptions.OperationTimeout)) {
    Fail(WAVERR_DEVICELOST);
    return;
  }
  const uint64_t delivered = FHeld.empty() ? FTakenBytes : FHeldFrom;
  uint64_t cut = FTakenBytes;
  const pa_timing_info* timing = pa_stream_get_timing_info(FStream);
  int64_t at = 0;
  TClock::time_point when;
  if (timing != nullptr && SoundOf(*timing, at, when)) {
    FSound.Set(at, when);
    cut = FSound.At(std::min(began, when));
  }
  cut = std::max(cut, delivered);
  FStopCut.Set(cut);
  Release(cut);
  FHeld.clear();
  if (cut <= FTakenBytes || !SetFragmentSize(FDrainFragmentBytes)) return;
  FDraining = FDrainFragmentBytes != FFragmentBytes;
  const auto fragment =
      std::chrono::milliseconds(uint64_t{FFragmentBytes} * 1000 / Format().nAvgBytesPerSec + 1);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(began + fragment - TClock::now());
  FConnection->WaitUntil([this] { return FFailed || FStopCut.Reached(FTakenBytes); },
                         std::max(left, std::chrono::milliseconds(1)));
}

// Halts capture after taking what was captured up to now; what the server or the client library
// still holds after that is dropped, so that none of it reaches a header after a later start.
void TPulseCapture::Halt() {
  Drain();
  if (!FFailed && Cork(true)) {
    ReadAvailable();
    if (Discard() && FDraining) SetFragmentSize(FFragmentBytes);
  }
  FDraining = false;
  FStarted = false;
  FStopCut.Clear();
  FHeld.clear();
}

void TPulseCapture::StreamReadable(pa_stream*, size_t readable, void* self) {
  auto* capture = static_cast<TPulseCapture*>(self);
  if (capture->FOptions.BeforeRead) capture->FOptions.BeforeRead();
  capture->NoteStall();
  const uint64_t taken = capture->FTakenBytes;
  // What has been heard since the last read first, then what came.
  if (capture->FStarted) capture->Release(capture->ReleaseLimit());
  // What the server announced, and no more: every call into the library costs a system call
  // (its fork check), and what arrives meanwhile is announced again.
  capture->ReadAvailable(readable);
  if (capture->FStarted && capture->FRunClock.Running()) capture->CheckTiming();
  capture->PaceReads(capture->FTakenBytes - taken);
}

// The server sends a record stream what its source gives, as it comes: with a low-latency
// client about, a small packet every few milliseconds. While capture runs and small packets keep
// following each other closely, the loop waits a quarter of a fragment before it reads again,
// and then takes all that came meanwhile at once. That delay is far below what the server keeps
// for us; a stop does not wait for it (the stop's own wait runs the loop). A source that sends
// whole fragments, a few pieces at a time, is read as it comes: holding the loop there would
// only add wake-ups.
void TPulseCapture::PaceReads(uint64_t bytes) {
  const auto now = TClock::now();
  const bool small = bytes < static_cast<uint64_t>(Format().nAvgBytesPerSec) * FPace.count() / 1000;
  FCloseReads = now - FLastRead < 2 * FPace && small ? FCloseReads + 1 : 0;
  if (FStarted && !FStopCut.Active() && FCloseReads >= 2) {
    FConnection->HoldUntil(now + FPace);
  }
  FLastRead = now;
}

void TPulseCapture::StreamStateChanged(pa_stream* stream, void* self) {
  auto* capture = static_cast<TPulseCapture*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) &&
      pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED) {
    capture->Fail(WAVERR_DEVICELOST);
  }
}

void TPulseCapture::ReadAvailable(size_t atMost) {
  Queue().TakeAdded();
  const uint64_t until = atMost == SIZE_MAX ? UINT64_MAX : FTakenBytes + atMost;
  // An empty stream gives no data and no length, which ends the loop as well.
  while (!FFailed && FTakenBytes < until) {
    const void* data = nullptr;
    size_t length = 0;
    if (pa_stream_peek(FStream, &data, &length) < 0) {
      Fail(WAVERR_DEVICELOST);
      return;
    }
    if (length == 0) break;
    // While stopped nothing is recorded. What still arrives then left the server's source
    // before the stop had taken effect there, after what the stop took: it belongs to no header.
    const auto wanted = static_cast<size_t>(FStopCut.Keep(FTakenBytes, FStarted ? length : 0));
    if (wanted > 0) Take(static_cast<const char*>(data), wanted);
    FTakenBytes += length;
    pa_stream_drop(FStream);
  }
}

// A read that comes long after the last one ends a stall of this side (the whole program was
// stopped, or this thread was held up): the server went on taking audio meanwhile as long as it
// could keep it, and takes it again from now on.
void TPulseCapture::NoteStall() {
  const auto now = TClock::now();
  const auto fragment = std::chrono::microseconds(uint64_t{FFragmentBytes} * 1000000 /
                                                  std::max<uint32_t>(Format().nAvgBytesPerSec, 1));
  if (FStarted && FLastRead != TClock::time_point{} && now - FLastRead > fragment + kStall) {
    FResumedAt = now;
  }
}

void TPulseCapture::Take(const char* data, size_t length) {
  if (!FRunClock.Running()) {
    FRunBase = Queue().KeptBytes() + FHeld.size() + length;
    FResumedAt = {};
  }
  FRunClock.Arrived(length, TClock::now());
  if (FHeld.empty()) {
    FHeldFrom = FTakenBytes;
    const uint64_t limit = ReleaseLimit();
    const auto now = static_cast<size_t>(
        limit > FTakenBytes ? std::min<uint64_t>(length, limit - FTakenBytes) : 0);
    if (now > 0) Deliver(data, now);
    data += now;
    length -= now;
    FHeldFrom += now;
  }
  FHeld.insert(FHeld.end(), data, data + length);
}

uint64_t TPulseCapture::ReleaseLimit() const {
  if (FStopCut.Active()) return FStopCut.End();
  return FSound.Known() ? FSound.At(TClock::now()) : UINT64_MAX;
}

void TPulseCapture::Release(uint64_t limit) {
  if (FHeld.empty() || limit <= FHeldFrom) return;
  const auto count = static_cast<size_t>(std::min<uint64_t>(FHeld.size(), limit - FHeldFrom));
  Deliver(FHeld.data(), count);
  FHeld.erase(FHeld.begin(), FHeld.begin() + static_cast<std::ptrdiff_t>(count));
  FHeldFrom += count;
}

// Audio of the run, in order: into the queue (HeaderQueue.h), behind what already waits for
// headers; what finds no header waits in the store.
void TPulseCapture::Deliver(const void* data, size_t length) { Queue().Deliver(data, length); }

// The source's sound of the moment the server measured: all it has taken from the source (read
// here or not), plus what the source has captured and not handed over yet (at most a fragment: a
// larger figure is not believed), less, for the monitor of an output, what that output has taken
// and not played yet. The server measured just before it answered, and the answer may have
// waited since: its time stamp tells when.
bool TPulseCapture::SoundOf(const pa_timing_info& timing, int64_t& at,
                            TClock::time_point& when) const {
  if (timing.write_index_corrupt || timing.read_index_corrupt) return false;
  const pa_sample_spec* spec = pa_stream_get_sample_spec(FStream);
  const int64_t unread = std::max<int64_t>(timing.write_index - timing.read_index, 0);
  const auto inSource = static_cast<int64_t>(
      std::min<uint64_t>(pa_usec_to_bytes(timing.source_usec, spec), FFragmentBytes));
  const auto ahead = static_cast<int64_t>(pa_usec_to_bytes(timing.sink_usec, spec));
  at = static_cast<int64_t>(FTakenBytes) + unread + inSource - ahead;
  const pa_usec_t age = pa_timeval_age(&timing.timestamp);
  when = TClock::now() - std::chrono::microseconds(std::min<pa_usec_t>(age, 5000000));
  return true;
}

// The server's timing is asked for now and then (TimingUpdated): which byte is the sound of the
// present moment (SoundOf), at a run's first audio and every kSoundClockRefresh; and whether
// audio was dropped. The server drops record data without telling when a client falls behind:
// what arrived in this run is compared against the time it has been running (RunClock.h). A
// shortfall beyond the margin may still be on its way (after a stall the server sends what it
// kept): the server is asked what it still holds, and only what is missing beyond that is lost.
void TPulseCapture::CheckTiming() {
  if (FTimingAsked) return;
  const auto now = TClock::now();
  const bool due = !FSound.Known() || now - FSound.SetAt() >= kSoundClockRefresh;
  if (!due && FRunClock.Shortfall(0, now) == 0) return;
  pa_operation* operation =
      pa_stream_update_timing_info(FStream, &TPulseCapture::TimingUpdated, this);
  if (operation == nullptr) return;  // the connection is failing: that is reported on its own
  FTimingAsked = true;
  pa_operation_unref(operation);
}

void TPulseCapture::TimingUpdated(pa_stream* stream, int success, void* self) {
  auto* capture = static_cast<TPulseCapture*>(self);
  capture->FTimingAsked = false;
  if (!success || capture->FFailed || !capture->FStarted || capture->FStopCut.Active()) return;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr) return;
  int64_t at = 0;
  TClock::time_point when;
  if (capture->SoundOf(*timing, at, when)) capture->FSound.Set(at, when);
  if (capture->FRunClock.Running()) capture->JudgeShortfall(timing);
}

void TPulseCapture::JudgeShortfall(const pa_timing_info* timing) {
  if (timing == nullptr) return;
  // Held for the stream by the server and the client library, and what the source itself still
  // holds: all of it arrives yet.
  uint64_t pending = 0;
  if (!timing->write_index_corrupt && !timing->read_index_corrupt &&
      timing->write_index > timing->read_index) {
    pending = static_cast<uint64_t>(timing->write_index - timing->read_index);
  }
  pending += pa_usec_to_bytes(timing->source_usec, pa_stream_get_sample_spec(FStream));
  const uint64_t lost = FRunClock.Shortfall(pending, TClock::now());
  if (lost == 0) return;
  // Counted once: the run's clock and what arrived agree again.
  FRunClock.Lost(lost);
  Queue().Lose(lost, PlaceOfGap(lost, timing));
}

// Where, in what is kept, `lost` bytes are missing. After a stall of this side the server kept
// what it could, then dropped, and takes audio again since the stall ended: the gap ends at the
// sound of that moment (by the server's timing, else by the run's clock). Otherwise the gap lies
// behind what waits here and what the server still held when it answered (what the server
// counts as written but not read may include what it dropped: it holds no more than it keeps for
// the stream, beside what has reached this side).
uint64_t TPulseCapture::PlaceOfGap(uint64_t lost, const pa_timing_info* timing) const {
  const uint64_t kept = Queue().KeptBytes() + FHeld.size();
  if (FResumedAt != TClock::time_point{} && FResumedAt > FRunClock.Since()) {
    if (FSound.Known()) {
      // The server's answer came after the gap: its sound clock runs on the bytes taken, where
      // the gap takes no room; what is kept of the run differs from them by a constant.
      return FSound.At(FResumedAt) + kept - FTakenBytes;
    }
    const double ran = std::chrono::duration<double>(FResumedAt - FRunClock.Since()).count();
    const uint64_t ended = FRunBase + static_cast<uint64_t>(ran * Format().nAvgBytesPerSec);
    return ended > lost ? ended - lost : 0;
  }
  uint64_t unread = 0;
  if (!timing->write_index_corrupt && !timing->read_index_corrupt &&
      timing->write_index > timing->read_index) {
    unread = std::min<uint64_t>(static_cast<uint64_t>(timing->write_index - timing->read_index),
                                pa_stream_readable_size(FStream) + FAttributes.maxlength);
  }
  return kept + unread;
}

void TPulseCapture::Fail(MMRESULT code) {
  if (FFailed || FSilent) return;
  FFailed = true;
  FStarted = false;
  // What waits here and what the store holds go into the headers before they come back; the
  // rest is lost.
  Release(UINT64_MAX);
  FHeld.clear();
  Queue().End(code);
}

void TPulseCapture::Teardown() {
  if (!FConnection) return;
  FConnection->Call([this] {
    FSilent = true;
    FConnection->SetOnLost(nullptr);
    FConnection->SetOnWake(nullptr);
    if (FStream != nullptr) {
      pa_stream_set_state_callback(FStream, nullptr, nullptr);
      pa_stream_set_read_callback(FStream, nullptr, nullptr);
      pa_stream_disconnect(FStream);
      pa_stream_unref(FStream);
      FStream = nullptr;
    }
  });
  FConnection.reset();
}
