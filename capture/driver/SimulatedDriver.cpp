// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/SimulatedDriver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "capture/driver/ResultTexts.h"

namespace {

// Simulates a wave-in device: generated audio goes into a stream's header queue, and the stream
// counts what was produced and dropped. In Deterministic mode no thread runs and audio comes only
// from Produce; otherwise Run makes it, in Fast mode as headers offer room and in Paced mode at
// the format's rate. FLock guards the settings and each stream's production state, and
// ProduceLocked, Stream and Injected expect it held. The log has its own FLogLock, so Record works
// with or without FLock.
constexpr uint32_t kPatternPeriod = 65521;  // prime: no buffer size is a multiple of it

// Built once, on first use; the language makes that initialization safe when several threads
// arrive together.
const std::array<uint8_t, kPatternPeriod>& PatternTable() {
  static const auto table = [] {
    std::array<uint8_t, kPatternPeriod> bytes{};
    for (uint32_t i = 0; i < kPatternPeriod; ++i) {
      // The product wraps modulo 2^32 and its top byte is kept: i = 1 gives 158, i = 2 gives 60.
      bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    }
    return bytes;
  }();
  return table;
}

// Copies the pattern in runs that end at the table's end. Offset 65520 with count 3 copies one
// byte from index 65520, then two from index 0, so the content depends only on the offset and not
// on how the audio is split into calls.
void FillPattern(uint64_t offset, uint8_t* data, size_t count) {
  const auto& table = PatternTable();
  size_t at = static_cast<size_t>(offset % kPatternPeriod);
  while (count > 0) {
    const size_t n = std::min<size_t>(count, kPatternPeriod - at);
    std::memcpy(data, table.data() + at, n);
    data += n;
    count -= n;
    at = 0;
  }
}

// A 440 Hz sine at half scale, the same on every channel.
void FillSine(const WAVEFORMATEX& format, uint64_t offset, uint8_t* data, size_t count) {
  const uint32_t block = std::max<uint32_t>(format.nBlockAlign, 1);
  const uint32_t sampleBytes = std::max<uint32_t>(format.wBitsPerSample / 8, 1);
  const double rate = std::max<uint32_t>(format.nSamplesPerSec, 1);
  for (size_t i = 0; i < count; ++i) {
    // Each byte is worked out from its own position, so a piece may begin in the middle of a
    // sample. With 16-bit stereo, position 7 is frame 1, byte 3 of the block, and so the high byte
    // of the second channel.
    const uint64_t pos = offset + i;
    const uint64_t frame = pos / block;
    const uint32_t byteInSample = static_cast<uint32_t>(pos % block) % sampleBytes;
    const double value =
        0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(frame) / rate);
    if (sampleBytes == 1) {
      // 8-bit PCM is unsigned around 128, so half scale runs from 64 to 192.
      data[i] = static_cast<uint8_t>(128 + std::lround(value * 127));
    } else {
      const auto sample = static_cast<int16_t>(std::lround(value * 32767));
      const auto bits = static_cast<uint16_t>(sample);
      // Samples are little-endian, low byte first. In samples wider than 16 bits, the bytes after
      // the second are 0.
      data[i] = byteInSample == 0   ? static_cast<uint8_t>(bits & 0xFF)
                : byteInSample == 1 ? static_cast<uint8_t>(bits >> 8)
                                    : 0;
    }
  }
}

bool DefaultAccept(const WAVEFORMATEX& f) {
  // The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a block of
  // 4 and 176400 bytes per second.
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec > 0 &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

const char* CallName(TWaveInCall call) {
  using C = TWaveInCall;
  switch (call) {
    case C::GetNumDevs:
      return "waveInGetNumDevs";
    case C::GetDevCaps:
      return "waveInGetDevCaps";
    case C::GetErrorText:
      return "waveInGetErrorText";
    case C::Query:
      return "waveInOpen query";
    case C::Open:
      return "waveInOpen";
    case C::Prepare:
      return "waveInPrepareHeader";
    case C::Unprepare:
      return "waveInUnprepareHeader";
    case C::AddBuffer:
      return "waveInAddBuffer";
    case C::Start:
      return "waveInStart";
    case C::Stop:
      return "waveInStop";
    case C::Reset:
      return "waveInReset";
    case C::Close:
      return "waveInClose";
    case C::GetPosition:
      return "waveInGetPosition";
    case C::Abandon:
      return "waveInAbandon";
  }
  return "?";
}

// The calls the log shows (the queries of the device's state are left out).
bool Logged(TWaveInCall call) {
  using C = TWaveInCall;
  return call != C::GetNumDevs && call != C::GetDevCaps && call != C::GetErrorText &&
         call != C::GetPosition;
}

}  // namespace

// One open handle: its queue, and the state of its production.
class TSimulatedWaveInDriver::TStream : public TCaptureStream {
 public:
  // The driver is held by reference, so it must outlive the stream.
  TStream(TSimulatedWaveInDriver& Driver, HWAVEIN Handle, const WAVEFORMATEX& Format,
          TNotificationQueue* Target)
      : TCaptureStream(Handle, Format, Target), FDriver(Driver) {
    Queue().SetObserver([this](uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
      FDriver.Record(Describe(msg, wParam, lParam));
    });
  }

  bool Started = false;
  // Also the offset at which the next content begins. A stop does not reset it, so the pattern
  // goes on where it was after a restart.
  uint64_t Produced = 0;  // every byte produced since open, dropped ones included
  uint64_t Dropped = 0;   // with no header queued or by the system, since open
  // The moment up to which Paced mode has already produced audio.
  std::chrono::steady_clock::time_point LastTick{};

 protected:
  void Owned(const std::function<void()>& Work) override {
    // The mutex is not recursive, so whatever runs inside Work, StartCapture and HaltCapture
    // included, must not lock FLock again.
    std::lock_guard<std::mutex> guard(FDriver.FLock);
    Work();
  }
  MMRESULT StartCapture() override {
    // Time spent stopped yields no audio, as a fresh start counts from now. A second start of a
    // running stream keeps LastTick, otherwise the time since the last tick would be lost.
    if (!Started) LastTick = std::chrono::steady_clock::now();
    Started = true;
    FDriver.FWork.notify_all();
    return MMSYSERR_NOERROR;
  }
  // Captured audio goes straight into the queue, so there is nothing else to flush or forget and
  // both kinds of halt are the same.
  void HaltCapture(bool) override { Started = false; }
  void Added() override { FDriver.FWork.notify_all(); }
  void PostClose() override {
    {
      std::lock_guard<std::mutex> guard(FDriver.FLock);
      // A silent close leaves out both the log entry and the message, so whoever waits for
      // MM_WIM_CLOSE gets none.
      if (FDriver.FSilentClose) return;
    }
    FDriver.Record("MM_WIM_CLOSE");
    TCaptureStream::PostClose();
  }

 private:
  static std::string Describe(uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
    switch (msg) {
      case MM_WIM_OPEN:
        return "MM_WIM_OPEN";
      case MM_WIM_DATA:
        // For this message lParam carries the address of the header, while in the other cases it
        // is a plain number.
        return "MM_WIM_DATA " +
               std::to_string(reinterpret_cast<const WAVEHDR*>(lParam)->dwBytesRecorded);
      case MM_WIM_DATALOST:
        return "MM_WIM_DATALOST " + std::to_string(wParam) + " at " + std::to_string(lParam);
      case MM_WIM_ERROR:
        return "MM_WIM_ERROR " + std::to_string(wParam) + (lParam != 0 ? " ended" : "");
      default:
        return "message " + std::to_string(msg);
    }
  }

  TSimulatedWaveInDriver& FDriver;
};

TSimulatedWaveInDriver::TSimulatedWaveInDriver(TMode Mode)
    : FMode(Mode), FAccept(DefaultAccept), FLogging(Mode == TMode::Deterministic) {
  // Started in the body, when every member is already constructed, because Run uses the lock, the
  // condition and the mode at once.
  if (FMode != TMode::Deterministic) FThread = std::thread([this] { Run(); });
}

TSimulatedWaveInDriver::~TSimulatedWaveInDriver() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Set under FLock because Run holds that lock from its check of FStopping until it waits; the
    // notification below therefore cannot fall between the two and be missed.
    FStopping = true;
  }
  FWork.notify_all();
  // Joined before CloseAll, so that no production is under way while the streams are released.
  // FLock is free by now, which the thread needs in order to leave its wait.
  if (FThread.joinable()) FThread.join();
  CloseAll();
}

// ---- The hooks of the shared driver ---------------------------------------------------------

MMRESULT TSimulatedWaveInDriver::Enter(TWaveInCall Call) {
  std::lock_guard<std::mutex> guard(FLock);
  if (Logged(Call)) Record(CallName(Call));
  return Injected(Call);
}

MMRESULT TSimulatedWaveInDriver::DescribeDevice(WAVEINCAPS& caps) {
  std::lock_guard<std::mutex> guard(FLock);
  std::strncpy(caps.szPname, "Simulated input", sizeof caps.szPname - 1);
  caps.dwFormats = FCapsFormats;
  caps.wChannels = 2;
  return MMSYSERR_NOERROR;
}

bool TSimulatedWaveInDriver::CanRecord(const WAVEFORMATEX& format) {
  std::lock_guard<std::mutex> guard(FLock);
  // The filter runs with FLock held, so it must not call a method of this driver that takes FLock.
  return !FAccept || FAccept(format);
}

std::shared_ptr<TCaptureStream> TSimulatedWaveInDriver::OpenStream(HWAVEIN handle,
                                                                   const WAVEFORMATEX& format,
                                                                   TNotificationQueue* callback,
                                                                   MMRESULT&) {
  std::lock_guard<std::mutex> guard(FLock);
  // Remembered so that the production and inspection methods can take handle 0 as the stream
  // opened last; real handles begin at 1.
  FLastHandle = handle;
  return std::make_shared<TStream>(*this, handle, format, callback);
}

uint32_t TSimulatedWaveInDriver::PositionType(uint32_t) {
  std::lock_guard<std::mutex> guard(FLock);
  // The configured type is the answer whatever was asked for, which lets a caller meet a position
  // in a type it did not request.
  return FPositionType;
}

// ---- Helpers --------------------------------------------------------------------------------

MMRESULT TSimulatedWaveInDriver::Injected(TCall Call) {
  auto it = FFailures.find(Call);
  if (it == FFailures.end()) return MMSYSERR_NOERROR;
  if (it->second.Skip > 0) {
    --it->second.Skip;
    return MMSYSERR_NOERROR;
  }
  // Copied out first, because the erase below invalidates the iterator.
  const MMRESULT code = it->second.Code;
  if (!it->second.Persistent) FFailures.erase(it);
  Record(std::string(CallName(Call)) + " -> " + std::to_string(code));
  return code;
}

std::shared_ptr<TSimulatedWaveInDriver::TStream> TSimulatedWaveInDriver::Stream(
    HWAVEIN Handle) const {
  // The downcast holds because OpenStream creates nothing but TStream. The result can be null,
  // which callers check.
  return std::static_pointer_cast<TStream>(Find(Handle == 0 ? FLastHandle : Handle));
}

void TSimulatedWaveInDriver::Record(const std::string& Entry) {
  std::lock_guard<std::mutex> guard(FLogLock);
  if (FLogging) FLog.push_back(Entry);
}

// Needs FLock held. Content is generated only for the pieces the queue asks for, each from the
// running offset, and a custom FContent is called under the lock, so it must not call back into
// methods that take it.
TSimulatedWaveInDriver::TProduced TSimulatedWaveInDriver::ProduceLocked(TStream& Stream,
                                                                        uint64_t Count) {
  TProduced result;
  THeaderQueue& queue = Stream.Queue();
  if (!Stream.Started || queue.Ended()) return result;
  uint64_t offset = Stream.Produced;
  const auto delivered = queue.Deliver(Count, [&](char* data, size_t count) {
    auto* bytes = reinterpret_cast<uint8_t*>(data);
    if (FContent) {
      FContent(offset, bytes, count);
    } else if (FMode == TMode::Paced) {
      FillSine(Stream.Format(), offset, bytes, count);
    } else {
      FillPattern(offset, bytes, count);
    }
    offset += count;
  });
  // Advances by the full Count, lost bytes included. If 600 of 1000 bytes are placed and 400 lost,
  // the next audio starts at offset 1000, so the loss shows as a jump in the pattern.
  Stream.Produced += Count;
  Stream.Dropped += delivered.Lost;
  result.Captured = delivered.Placed;
  result.Dropped = delivered.Lost;
  return result;
}

// ---- Production -----------------------------------------------------------------------------

TSimulatedWaveInDriver::TProduced TSimulatedWaveInDriver::Produce(uint64_t Count, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  return stream ? ProduceLocked(*stream, Count) : TProduced{};
}

// Acts out a loss by the system: the bytes count as produced and dropped and the queue is told of
// the gap, but no content is made. Does nothing unless the stream is capturing.
void TSimulatedWaveInDriver::DropAudio(uint64_t Count, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  if (!stream || !stream->Started || stream->Queue().Ended()) return;
  // Whole blocks only, so the later audio stays aligned to samples: 1003 bytes with a block of 4
  // become 1000.
  Count -= Count % std::max<uint32_t>(stream->Format().nBlockAlign, 1);
  stream->Produced += Count;
  stream->Dropped += Count;
  stream->Queue().Lose(Count);
}

// Ends the queue with Code, after which ProduceLocked and Run pass the stream over. The handle
// stays in the table and still has to be closed.
void TSimulatedWaveInDriver::EndCapture(MMRESULT Code, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  if (!stream) return;
  stream->Started = false;
  stream->Queue().End(Code);
}

// Posts only the message. Even with Ended set it neither clears Started nor ends the queue, unlike
// EndCapture.
void TSimulatedWaveInDriver::PostError(MMRESULT Code, bool Ended, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  if (stream) stream->Queue().Post(MM_WIM_ERROR, Code, Ended ? 1 : 0);
}

void TSimulatedWaveInDriver::SetContent(TContent Content) {
  std::lock_guard<std::mutex> guard(FLock);
  FContent = std::move(Content);
}

// The byte FillPattern writes at this offset, so received audio can be checked against its
// position since the open. Needs no lock, as the table never changes once built.
uint8_t TSimulatedWaveInDriver::PatternByte(uint64_t Offset) {
  return PatternTable()[Offset % kPatternPeriod];
}

// ---- Configuration --------------------------------------------------------------------------

void TSimulatedWaveInDriver::FailOnce(TCall Call, MMRESULT Code, uint32_t Skip) {
  std::lock_guard<std::mutex> guard(FLock);
  // There is one entry for each call, so this replaces an earlier FailOnce or FailFrom for it,
  // along with what was left of its Skip.
  FFailures[Call] = {Code, Skip, false};
}

void TSimulatedWaveInDriver::FailFrom(TCall Call, MMRESULT Code, uint32_t Skip) {
  std::lock_guard<std::mutex> guard(FLock);
  FFailures[Call] = {Code, Skip, true};
}

void TSimulatedWaveInDriver::ClearFailures() {
  std::lock_guard<std::mutex> guard(FLock);
  FFailures.clear();
}

void TSimulatedWaveInDriver::SetSilentClose(bool Silent) {
  std::lock_guard<std::mutex> guard(FLock);
  FSilentClose = Silent;
}

void TSimulatedWaveInDriver::SetFormatFilter(std::function<bool(const WAVEFORMATEX&)> Accept) {
  std::lock_guard<std::mutex> guard(FLock);
  // An empty function brings back DefaultAccept.
  FAccept = Accept ? std::move(Accept) : DefaultAccept;
}

void TSimulatedWaveInDriver::SetCapsFormats(uint32_t DwFormats) {
  std::lock_guard<std::mutex> guard(FLock);
  FCapsFormats = DwFormats;
}

void TSimulatedWaveInDriver::SetPositionType(uint32_t WType) {
  std::lock_guard<std::mutex> guard(FLock);
  FPositionType = WType;
}

void TSimulatedWaveInDriver::SetFastLimit(uint64_t Bytes) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FFastLimit = Bytes;
  }
  // A Fast thread that has used up the old limit sleeps without a timeout, so a raised limit takes
  // effect only through this wake-up.
  FWork.notify_all();
}

void TSimulatedWaveInDriver::SetLogging(bool Enabled) {
  std::lock_guard<std::mutex> guard(FLogLock);
  FLogging = Enabled;
}

void TSimulatedWaveInDriver::Note(const std::string& Entry) { Record(Entry); }

std::vector<std::string> TSimulatedWaveInDriver::Log() const {
  std::lock_guard<std::mutex> guard(FLogLock);
  // Returns a copy made under the lock, so the caller can read it while new entries are added.
  return FLog;
}

void TSimulatedWaveInDriver::ClearLog() {
  std::lock_guard<std::mutex> guard(FLogLock);
  FLog.clear();
}

// ---- Inspection -----------------------------------------------------------------------------

size_t TSimulatedWaveInDriver::OpenCount() const {
  size_t count = 0;
  // FLock is not needed: the table has its own lock, and no stream's production state is read.
  ForEachStream([&](TCaptureStream&) { ++count; });
  return count;
}

size_t TSimulatedWaveInDriver::QueuedCount(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  return stream ? stream->Queue().Count() : 0;
}

bool TSimulatedWaveInDriver::Started(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  return stream && stream->Started;
}

uint64_t TSimulatedWaveInDriver::DroppedBytes(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  return stream ? stream->Dropped : 0;
}

uint64_t TSimulatedWaveInDriver::CapturedBytes(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  auto stream = Stream(Handle);
  return stream ? stream->Queue().KeptBytes() : 0;
}

// ---- The producing thread -------------------------------------------------------------------

void TSimulatedWaveInDriver::Run() {
  using namespace std::chrono;
  // Held for the whole loop and given up only inside the waits; that is when calls needing FLock
  // get their turn.
  std::unique_lock<std::mutex> guard(FLock);
  while (!FStopping) {
    if (FMode == TMode::Fast) {
      bool produced = false;
      ForEachStream([&](TCaptureStream& entry) {
        auto& stream = static_cast<TStream&>(entry);
        THeaderQueue& queue = stream.Queue();
        queue.TakeAdded();
        // Fast mode waits for a header instead of dropping audio. Paced mode below has no such
        // check, so there time runs on and audio without a header is lost.
        if (!stream.Started || queue.Ended() || queue.Empty()) return;
        if (stream.Produced >= FFastLimit) return;
        // The check above keeps the subtraction from wrapping. With a limit of 10000, 8192
        // produced and room for 4096, 1808 bytes are made.
        ProduceLocked(stream, std::min(queue.FrontRoom(), FFastLimit - stream.Produced));
        produced = true;
      });
      // Sleeps only after a pass in which no stream could take audio; otherwise it goes round
      // again at once.
      if (!produced) FWork.wait(guard);
    } else {
      // Ticks only while a capture runs: an idle program is not woken.
      bool running = false;
      ForEachStream([&](TCaptureStream& entry) {
        auto& stream = static_cast<TStream&>(entry);
        running = running || (stream.Started && !stream.Queue().Ended());
      });
      if (running) {
        // An early wake-up does no harm, since the amount produced follows from the elapsed time
        // and not from the number of ticks.
        FWork.wait_for(guard, milliseconds(10));
      } else {
        FWork.wait(guard);
      }
      // Read after the wait with FLock held again, so it is not earlier than a LastTick set by a
      // start during the wait, and the elapsed time cannot be negative.
      const auto now = steady_clock::now();
      ForEachStream([&](TCaptureStream& entry) {
        auto& stream = static_cast<TStream&>(entry);
        if (!stream.Started || stream.Queue().Ended()) return;
        const WAVEFORMATEX& f = stream.Format();
        const uint32_t block = std::max<uint32_t>(f.nBlockAlign, 1);
        if (f.nAvgBytesPerSec == 0) return;
        const auto elapsed = duration_cast<nanoseconds>(now - stream.LastTick).count();
        uint64_t bytes = static_cast<uint64_t>(elapsed) * f.nAvgBytesPerSec / 1000000000ull;
        bytes -= bytes % block;
        // Less than one block is due. LastTick stays where it is, so the time adds up until a
        // block is complete.
        if (bytes == 0) return;
        // Advances by the time of the bytes made, not to now, so rounding does not build up into
        // drift. At 22050 bytes per second with a block of 1, 10 ms give 220 bytes, LastTick moves
        // 9977324 ns, and the remaining 22676 ns count in the next tick.
        stream.LastTick += nanoseconds(bytes * 1000000000ull / f.nAvgBytesPerSec);
        ProduceLocked(stream, bytes);
      });
    }
  }
}

std::shared_ptr<TWaveInDriver> CreateSimulatedWaveInDriver() {
  // Paced mode delivers the sine at the format's rate, like a live input, and starts with logging
  // off.
  return std::make_shared<TSimulatedWaveInDriver>(TSimulatedWaveInDriver::TMode::Paced);
}
