// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/SimulatedDriver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

#include "capture/driver/DriverSelection.h"
#include "capture/driver/ResultTexts.h"

namespace {

constexpr uint32_t kPatternPeriod = 65521;  // prime: no buffer size is a multiple of it

const std::array<uint8_t, kPatternPeriod>& PatternTable() {
  static const auto table = [] {
    std::array<uint8_t, kPatternPeriod> bytes{};
    for (uint32_t i = 0; i < kPatternPeriod; ++i) {
      bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    }
    return bytes;
  }();
  return table;
}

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
    const uint64_t pos = offset + i;
    const uint64_t frame = pos / block;
    const uint32_t byteInSample = static_cast<uint32_t>(pos % block) % sampleBytes;
    const double value = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(frame) / rate);
    if (sampleBytes == 1) {
      data[i] = static_cast<uint8_t>(128 + std::lround(value * 127));
    } else {
      const auto sample = static_cast<int16_t>(std::lround(value * 32767));
      const auto bits = static_cast<uint16_t>(sample);
      data[i] = byteInSample == 0   ? static_cast<uint8_t>(bits & 0xFF)
                : byteInSample == 1 ? static_cast<uint8_t>(bits >> 8)
                                    : 0;
    }
  }
}

bool DefaultAccept(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec > 0 &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

const char* CallName(TSimulatedWaveInDriver::TCall call) {
  using C = TSimulatedWaveInDriver::TCall;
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

}  // namespace

struct TSimulatedWaveInDriver::TInstance {
  HWAVEIN Handle = 0;
  WAVEFORMATEX Format{};
  TNotificationQueue* Queue = nullptr;
  std::deque<WAVEHDR*> Queued;
  bool Started = false;
  bool Ended = false;
  MMRESULT EndCode = MMSYSERR_NOERROR;  // what ended capture; later adds and starts answer it
  uint64_t LostPending = 0;             // dropped since the last capture, not posted yet
  uint64_t LostAt = 0;                  // captured before that stretch
  uint64_t Produced = 0;                // every byte produced since open, dropped ones included
  uint64_t Captured = 0;                // into headers, since open
  uint64_t Dropped = 0;                 // with no header queued, since open
  uint64_t PositionBytes = 0;           // since open or the last reset
  std::chrono::steady_clock::time_point LastTick{};
};

TSimulatedWaveInDriver::TSimulatedWaveInDriver(TMode Mode)
    : FMode(Mode), FAccept(DefaultAccept), FLogging(Mode == TMode::Deterministic) {
  if (FMode != TMode::Deterministic) FThread = std::thread([this] { Run(); });
}

TSimulatedWaveInDriver::~TSimulatedWaveInDriver() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWork.notify_all();
  if (FThread.joinable()) FThread.join();
}

// ---- Helpers (lock held) --------------------------------------------------------------------

MMRESULT TSimulatedWaveInDriver::Injected(TCall Call) {
  auto it = FFailures.find(Call);
  if (it == FFailures.end()) return MMSYSERR_NOERROR;
  if (it->second.Skip > 0) {
    --it->second.Skip;
    return MMSYSERR_NOERROR;
  }
  const MMRESULT code = it->second.Code;
  if (!it->second.Persistent) FFailures.erase(it);
  Record(std::string(CallName(Call)) + " -> " + std::to_string(code));
  return code;
}

TSimulatedWaveInDriver::TInstance* TSimulatedWaveInDriver::Find(HWAVEIN Handle) {
  auto it = FInstances.find(Handle == 0 ? FLastHandle : Handle);
  return it == FInstances.end() ? nullptr : it->second.get();
}

const TSimulatedWaveInDriver::TInstance* TSimulatedWaveInDriver::Find(HWAVEIN Handle) const {
  auto it = FInstances.find(Handle == 0 ? FLastHandle : Handle);
  return it == FInstances.end() ? nullptr : it->second.get();
}

void TSimulatedWaveInDriver::Record(const std::string& Entry) {
  if (FLogging) FLog.push_back(Entry);
}

void TSimulatedWaveInDriver::PostData(TInstance& Instance, WAVEHDR* Header) {
  Header->dwFlags = (Header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (FLogging) Record("MM_WIM_DATA " + std::to_string(Header->dwBytesRecorded));
  Instance.Queue->Post(MM_WIM_DATA, 0, reinterpret_cast<uintptr_t>(Header));
}

void TSimulatedWaveInDriver::ReturnAll(TInstance& Instance) {
  while (!Instance.Queued.empty()) {
    WAVEHDR* header = Instance.Queued.front();
    Instance.Queued.pop_front();
    PostData(Instance, header);
  }
}

void TSimulatedWaveInDriver::FillFront(TInstance& Instance, uint8_t* data, size_t count) {
  if (FContent) {
    FContent(Instance.Produced, data, count);
  } else if (FMode == TMode::Paced) {
    FillSine(Instance.Format, Instance.Produced, data, count);
  } else {
    FillPattern(Instance.Produced, data, count);
  }
}

void TSimulatedWaveInDriver::PostLost(TInstance& Instance) {
  if (Instance.LostPending == 0) return;
  Record("MM_WIM_DATALOST " + std::to_string(Instance.LostPending) + " at " +
         std::to_string(Instance.LostAt));
  Instance.Queue->Post(MM_WIM_DATALOST, Instance.LostPending, Instance.LostAt);
  Instance.LostPending = 0;
}

TSimulatedWaveInDriver::TProduced TSimulatedWaveInDriver::ProduceLocked(TInstance& Instance,
                                                                        uint64_t Count) {
  TProduced result;
  if (!Instance.Started || Instance.Ended) return result;
  // A stretch of dropped audio is over once audio is captured again.
  if (Count > 0 && !Instance.Queued.empty()) PostLost(Instance);
  while (Count > 0 && !Instance.Queued.empty()) {
    WAVEHDR* header = Instance.Queued.front();
    const uint64_t space = header->dwBufferLength - header->dwBytesRecorded;
    const auto n = static_cast<uint32_t>(std::min(space, Count));
    FillFront(Instance, reinterpret_cast<uint8_t*>(header->lpData) + header->dwBytesRecorded, n);
    header->dwBytesRecorded += n;
    Instance.Produced += n;
    Instance.Captured += n;
    Instance.PositionBytes += n;
    result.Captured += n;
    Count -= n;
    if (header->dwBytesRecorded == header->dwBufferLength) {
      Instance.Queued.pop_front();
      PostData(Instance, header);
    }
  }
  if (Count > 0) {
    Instance.Produced += Count;
    Instance.Dropped += Count;
    Instance.PositionBytes += Count;
    result.Dropped = Count;
    if (Instance.LostPending == 0) Instance.LostAt = Instance.Captured;
    Instance.LostPending += Count;
  }
  return result;
}

// ---- Driver calls ---------------------------------------------------------------------------

uint32_t TSimulatedWaveInDriver::waveInGetNumDevs() {
  std::lock_guard<std::mutex> guard(FLock);
  return Injected(TCall::GetNumDevs) == MMSYSERR_NOERROR ? 1 : 0;
}

MMRESULT TSimulatedWaveInDriver::waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps,
                                                  uint32_t size) {
  std::lock_guard<std::mutex> guard(FLock);
  if (MMRESULT r = Injected(TCall::GetDevCaps)) return r;
  if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  if (caps == nullptr || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  *caps = WAVEINCAPS{};
  std::strncpy(caps->szPname, "Simulated input", sizeof caps->szPname - 1);
  caps->dwFormats = FCapsFormats;
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInGetErrorText(MMRESULT code, char* text, uint32_t size) {
  std::lock_guard<std::mutex> guard(FLock);
  if (MMRESULT r = Injected(TCall::GetErrorText)) return r;
  return CopyResultText(code, nullptr, text, size);
}

MMRESULT TSimulatedWaveInDriver::waveInOpen(HWAVEIN* handle, uint32_t deviceId,
                                            const WAVEFORMATEX* format,
                                            TNotificationQueue* callback, uintptr_t,
                                            uint32_t flags) {
  std::lock_guard<std::mutex> guard(FLock);
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  Record(query ? "waveInOpen query" : "waveInOpen");
  if (MMRESULT r = Injected(query ? TCall::Query : TCall::Open)) return r;
  if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  if (FAccept && !FAccept(*format)) return WAVERR_BADFORMAT;
  if (query) return MMSYSERR_NOERROR;
  if (handle == nullptr || callback == nullptr || (flags & CALLBACK_WINDOW) == 0) {
    return MMSYSERR_INVALPARAM;
  }
  auto instance = std::make_unique<TInstance>();
  instance->Handle = FNextHandle++;
  instance->Format = *format;
  instance->Queue = callback;
  *handle = instance->Handle;
  FLastHandle = instance->Handle;
  TInstance& opened = *instance;
  FInstances.emplace(opened.Handle, std::move(instance));
  Record("MM_WIM_OPEN");
  opened.Queue->Post(MM_WIM_OPEN);
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header,
                                                     uint32_t size) {
  std::lock_guard<std::mutex> guard(FLock);
  Record("waveInPrepareHeader");
  if (MMRESULT r = Injected(TCall::Prepare)) return r;
  if (handle == 0 || FInstances.count(handle) == 0) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size != sizeof(WAVEHDR) || header->lpData == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header,
                                                       uint32_t size) {
  std::lock_guard<std::mutex> guard(FLock);
  Record("waveInUnprepareHeader");
  if (MMRESULT r = Injected(TCall::Unprepare)) return r;
  if (handle == 0 || FInstances.count(handle) == 0) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  std::unique_lock<std::mutex> guard(FLock);
  Record("waveInAddBuffer");
  if (MMRESULT r = Injected(TCall::AddBuffer)) return r;
  TInstance* instance = handle == 0 ? nullptr : Find(handle);
  if (instance == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size != sizeof(WAVEHDR) || header->dwBufferLength == 0) {
    return MMSYSERR_INVALPARAM;
  }
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (instance->Ended) return instance->EndCode;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  instance->Queued.push_back(header);
  guard.unlock();
  FWork.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInStart(HWAVEIN handle) {
  std::unique_lock<std::mutex> guard(FLock);
  Record("waveInStart");
  if (MMRESULT r = Injected(TCall::Start)) return r;
  TInstance* instance = handle == 0 ? nullptr : Find(handle);
  if (instance == nullptr) return MMSYSERR_INVALHANDLE;
  if (instance->Ended) return instance->EndCode;
  if (!instance->Started) instance->LastTick = std::chrono::steady_clock::now();
  instance->Started = true;
  guard.unlock();
  FWork.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInStop(HWAVEIN handle) {
  std::lock_guard<std::mutex> guard(FLock);
  Record("waveInStop");
  if (MMRESULT r = Injected(TCall::Stop)) return r;
  TInstance* instance = handle == 0 ? nullptr : Find(handle);
  if (instance == nullptr) return MMSYSERR_INVALHANDLE;
  PostLost(*instance);
  if (instance->Started && !instance->Queued.empty() &&
      instance->Queued.front()->dwBytesRecorded > 0) {
    WAVEHDR* header = instance->Queued.front();
    instance->Queued.pop_front();
    PostData(*instance, header);
  }
  instance->Started = false;
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInReset(HWAVEIN handle) {
  std::lock_guard<std::mutex> guard(FLock);
  Record("waveInReset");
  if (MMRESULT r = Injected(TCall::Reset)) return r;
  TInstance* instance = handle == 0 ? nullptr : Find(handle);
  if (instance == nullptr) return MMSYSERR_INVALHANDLE;
  PostLost(*instance);
  instance->Started = false;
  instance->PositionBytes = 0;
  ReturnAll(*instance);
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInClose(HWAVEIN handle) {
  std::lock_guard<std::mutex> guard(FLock);
  Record("waveInClose");
  if (MMRESULT r = Injected(TCall::Close)) return r;
  TInstance* instance = handle == 0 ? nullptr : Find(handle);
  if (instance == nullptr) return MMSYSERR_INVALHANDLE;
  if (!instance->Queued.empty()) return WAVERR_STILLPLAYING;
  TNotificationQueue* queue = instance->Queue;
  FInstances.erase(handle);
  if (!FSilentClose) {
    Record("MM_WIM_CLOSE");
    queue->Post(MM_WIM_CLOSE);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) {
  std::lock_guard<std::mutex> guard(FLock);
  if (MMRESULT r = Injected(TCall::GetPosition)) return r;
  TInstance* instance = handle == 0 ? nullptr : Find(handle);
  if (instance == nullptr) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  const uint64_t bytes = instance->PositionBytes;
  const WAVEFORMATEX& f = instance->Format;
  *time = MMTIME{};
  switch (FPositionType) {
    case TIME_MS:
      time->wType = TIME_MS;
      time->u.ms = f.nAvgBytesPerSec ? static_cast<uint32_t>(bytes * 1000 / f.nAvgBytesPerSec) : 0;
      break;
    case TIME_BYTES:
      time->wType = TIME_BYTES;
      time->u.cb = static_cast<uint32_t>(bytes);
      break;
    case TIME_SAMPLES:
      time->wType = TIME_SAMPLES;
      time->u.sample = f.nBlockAlign ? static_cast<uint32_t>(bytes / f.nBlockAlign) : 0;
      break;
    case TIME_SMPTE: {
      time->wType = TIME_SMPTE;
      const uint64_t seconds = f.nAvgBytesPerSec ? bytes / f.nAvgBytesPerSec : 0;
      const uint64_t rest = f.nAvgBytesPerSec ? bytes % f.nAvgBytesPerSec : 0;
      time->u.smpte.hour = static_cast<uint8_t>(seconds / 3600);
      time->u.smpte.min = static_cast<uint8_t>(seconds / 60 % 60);
      time->u.smpte.sec = static_cast<uint8_t>(seconds % 60);
      time->u.smpte.fps = 30;
      time->u.smpte.frame =
          f.nAvgBytesPerSec ? static_cast<uint8_t>(rest * 30 / f.nAvgBytesPerSec) : 0;
      break;
    }
    default:
      time->wType = TIME_TICKS;
      time->u.ticks = static_cast<uint32_t>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT TSimulatedWaveInDriver::waveInAbandon(HWAVEIN handle) {
  std::lock_guard<std::mutex> guard(FLock);
  Record("waveInAbandon");
  if (MMRESULT r = Injected(TCall::Abandon)) return r;
  if (handle == 0 || FInstances.erase(handle) == 0) return MMSYSERR_INVALHANDLE;
  return MMSYSERR_NOERROR;
}

// ---- Production -----------------------------------------------------------------------------

TSimulatedWaveInDriver::TProduced TSimulatedWaveInDriver::Produce(uint64_t Count, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  TInstance* instance = Find(Handle);
  if (instance == nullptr) return {};
  return ProduceLocked(*instance, Count);
}

void TSimulatedWaveInDriver::EndCapture(MMRESULT Code, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  TInstance* instance = Find(Handle);
  if (instance == nullptr) return;
  PostLost(*instance);
  instance->Ended = true;
  instance->EndCode = Code;
  instance->Started = false;
  Record("MM_WIM_ERROR " + std::to_string(Code) + " ended");
  instance->Queue->Post(MM_WIM_ERROR, Code, 1);
  ReturnAll(*instance);
}

void TSimulatedWaveInDriver::PostError(MMRESULT Code, bool Ended, HWAVEIN Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  TInstance* instance = Find(Handle);
  if (instance == nullptr) return;
  Record("MM_WIM_ERROR " + std::to_string(Code) + (Ended ? " ended" : ""));
  instance->Queue->Post(MM_WIM_ERROR, Code, Ended ? 1 : 0);
}

void TSimulatedWaveInDriver::SetContent(TContent Content) {
  std::lock_guard<std::mutex> guard(FLock);
  FContent = std::move(Content);
}

uint8_t TSimulatedWaveInDriver::PatternByte(uint64_t Offset) {
  return PatternTable()[Offset % kPatternPeriod];
}

// ---- Configuration --------------------------------------------------------------------------

void TSimulatedWaveInDriver::FailOnce(TCall Call, MMRESULT Code, uint32_t Skip) {
  std::lock_guard<std::mutex> guard(FLock);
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
  FWork.notify_all();
}

void TSimulatedWaveInDriver::SetLogging(bool Enabled) {
  std::lock_guard<std::mutex> guard(FLock);
  FLogging = Enabled;
}

void TSimulatedWaveInDriver::Note(const std::string& Entry) {
  std::lock_guard<std::mutex> guard(FLock);
  Record(Entry);
}

std::vector<std::string> TSimulatedWaveInDriver::Log() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLog;
}

void TSimulatedWaveInDriver::ClearLog() {
  std::lock_guard<std::mutex> guard(FLock);
  FLog.clear();
}

// ---- Inspection -----------------------------------------------------------------------------

size_t TSimulatedWaveInDriver::OpenCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FInstances.size();
}

HWAVEIN TSimulatedWaveInDriver::LastHandle() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLastHandle;
}

size_t TSimulatedWaveInDriver::QueuedCount(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  const TInstance* instance = Find(Handle);
  return instance ? instance->Queued.size() : 0;
}

bool TSimulatedWaveInDriver::Started(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  const TInstance* instance = Find(Handle);
  return instance && instance->Started;
}

uint64_t TSimulatedWaveInDriver::DroppedBytes(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  const TInstance* instance = Find(Handle);
  return instance ? instance->Dropped : 0;
}

uint64_t TSimulatedWaveInDriver::CapturedBytes(HWAVEIN Handle) const {
  std::lock_guard<std::mutex> guard(FLock);
  const TInstance* instance = Find(Handle);
  return instance ? instance->Captured : 0;
}

// ---- The producing thread -------------------------------------------------------------------

void TSimulatedWaveInDriver::Run() {
  using namespace std::chrono;
  std::unique_lock<std::mutex> guard(FLock);
  while (!FStopping) {
    if (FMode == TMode::Fast) {
      bool produced = false;
      for (auto& [handle, instance] : FInstances) {
        if (!instance->Started || instance->Ended || instance->Queued.empty()) continue;
        if (instance->Produced >= FFastLimit) continue;
        const WAVEHDR* front = instance->Queued.front();
        const uint64_t space = front->dwBufferLength - front->dwBytesRecorded;
        ProduceLocked(*instance, std::min(space, FFastLimit - instance->Produced));
        produced = true;
      }
      if (!produced) FWork.wait(guard);
    } else {
      // Ticks only while a capture runs: an idle program is not woken.
      const bool running = std::any_of(FInstances.begin(), FInstances.end(), [](const auto& entry) {
        return entry.second->Started && !entry.second->Ended;
      });
      if (running) {
        FWork.wait_for(guard, milliseconds(10));
      } else {
        FWork.wait(guard);
      }
      const auto now = steady_clock::now();
      for (auto& [handle, instance] : FInstances) {
        if (!instance->Started || instance->Ended) continue;
        const WAVEFORMATEX& f = instance->Format;
        const uint32_t block = std::max<uint32_t>(f.nBlockAlign, 1);
        if (f.nAvgBytesPerSec == 0) continue;
        const auto elapsed = duration_cast<nanoseconds>(now - instance->LastTick).count();
        uint64_t bytes = static_cast<uint64_t>(elapsed) * f.nAvgBytesPerSec / 1000000000ull;
        bytes -= bytes % block;
        if (bytes == 0) continue;
        instance->LastTick += nanoseconds(bytes * 1000000000ull / f.nAvgBytesPerSec);
        ProduceLocked(*instance, bytes);
      }
    }
  }
}

std::shared_ptr<TWaveInDriver> CreateSimulatedWaveInDriver() {
  return std::make_shared<TSimulatedWaveInDriver>(TSimulatedWaveInDriver::TMode::Paced);
}
