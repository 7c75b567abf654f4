// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/WinmmDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/driver/ResultTexts.h"
#include "capture/driver/RunClock.h"
#include "capture/driver/WinmmCalls.h"

// Our records are handed to winmm as they are.
static_assert(sizeof(WAVEHDR) == winmm::kHeaderSize);
static_assert(offsetof(WAVEHDR, dwBytesRecorded) == winmm::kHeaderBytesRecordedAt);
static_assert(offsetof(WAVEHDR, dwFlags) == winmm::kHeaderFlagsAt);
static_assert(offsetof(WAVEHDR, lpNext) == winmm::kHeaderNextAt);
static_assert(sizeof(WAVEFORMATEX) == winmm::kFormatSize);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == winmm::kFormatBlockAlignAt);
static_assert(sizeof(MMTIME) == winmm::kTimeSize);
static_assert(offsetof(MMTIME, u) == winmm::kTimeValueAt);

namespace {

using TClock = std::chrono::steady_clock;

// How often the stream's thread looks at the clock while nothing comes back.
constexpr uint32_t kTickMs = 250;

// The format as winmm is given it: PCM carries no extra bytes.
WAVEFORMATEX PlainPcm(const WAVEFORMATEX& format) {
  WAVEFORMATEX plain = format;
  plain.cbSize = 0;
  return plain;
}

class TWinmmCapture : public TCaptureStream {
 public:
  TWinmmCapture(HWAVEIN handle, const WAVEFORMATEX& format, TNotificationQueue* queue,
                const TWinmmOptions& options)
      : TCaptureStream(handle, format, queue, BytesForMs(format, options.StoreMs)),
        FOptions(options),
        FBufferBytes(BytesForMs(format, std::max<uint32_t>(options.BufferMs, 1))),
        FBuffers(std::max<uint32_t>(options.BufferCount, 2)),
        FHeaders(FBuffers.size()),
        FRunClock(format, FBufferBytes) {}
  ~TWinmmCapture() override { Release(); }

  MMRESULT Open() {
    FEvent = winmm::MakeEvent();
    if (FEvent == nullptr) return MMSYSERR_NOMEM;
    const WAVEFORMATEX format = PlainPcm(Format());
    MMRESULT result = winmm::Open(&FDevice, winmm::kMapper, &format, FEvent);
    for (size_t i = 0; result == MMSYSERR_NOERROR && i < FBuffers.size(); ++i) {
      FBuffers[i].resize(FBufferBytes);
      FHeaders[i].lpData = FBuffers[i].data();
      FHeaders[i].dwBufferLength = FBufferBytes;
      result = winmm::Prepare(FDevice, &FHeaders[i]);
      if (result == MMSYSERR_NOERROR) FHeaders[i].dwFlags |= WHDR_PREPARED;
    }
    if (result == MMSYSERR_NOERROR) {
      try {
        FThread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        result = MMSYSERR_NOMEM;
      }
    }
    if (result != MMSYSERR_NOERROR) Release();
    return result;
  }

 protected:
  void Owned(const std::function<void()>& Work) override {
    std::lock_guard<std::mutex> lock(FLock);
    Work();
  }

  MMRESULT StartCapture() override {
    if (FStarted) return MMSYSERR_NOERROR;
    // Every buffer of ours is back after a stop: all of them go to winmm again.
    for (size_t i = 0; i < FHeaders.size(); ++i) {
      if (MMRESULT result = Requeue(i)) {
        Fail(WAVERR_DEVICELOST);
        return result;
      }
    }
    FRunClock.Restart();
    FSuspect = false;
    FRunBytes = 0;
    FLatency = TClock::duration::zero();
    FStopCut.Clear();
    FStartedAt = FLastBack = TClock::now();
    if (MMRESULT result = winmm::Start(FDevice)) {
      Fail(WAVERR_DEVICELOST);
      return result;
    }
    FStarted = true;
    return MMSYSERR_NOERROR;
  }

  void HaltCapture(bool) override {
    if (!FStarted) return;
    Drain();
    // The stop gives back winmm's partly filled buffer, the reset every other one: all of it was
    // captured before the stop and goes into the queue, in order (up to the stop's moment).
    const MMRESULT stopped = winmm::Stop(FDevice);
    const MMRESULT reset = winmm::Reset(FDevice);
    FStarted = false;
    Harvest();
    FStopCut.Clear();
    if (stopped != MMSYSERR_NOERROR || reset != MMSYSERR_NOERROR) Fail(WAVERR_DEVICELOST);
  }

  void Added() override {
    // Audio waits for a header: the thread moves it there now.
    if (Queue().Waiting() && FEvent != nullptr) winmm::SignalEvent(FEvent);
  }

  void Release() override {
    if (FThread.joinable()) {
      FQuit = true;
      winmm::SignalEvent(FEvent);
      FThread.join();
    }
    if (FDevice != nullptr) {
      winmm::Reset(FDevice);
      for (WAVEHDR& header : FHeaders) {
        if (header.dwFlags & WHDR_PREPARED) winmm::Unprepare(FDevice, &header);
      }
      winmm::Close(FDevice);
      FDevice = nullptr;
    }
    winmm::CloseEvent(FEvent);
    FEvent = nullptr;
  }

 private:
  void Run() {
    while (!FQuit) {
      winmm::WaitEvent(FEvent, kTickMs);
      uint32_t refused = 0;
      if (FStarted.load() && FOptions.BeforeRequeue) refused = FOptions.BeforeRequeue();
      std::lock_guard<std::mutex> lock(FLock);
      if (FQuit) return;
      Queue().TakeAdded();
      if (Queue().Waiting()) Queue().Flush();
      if (!FStarted) continue;
      if (refused != MMSYSERR_NOERROR) {
        Fail(WAVERR_DEVICELOST);
        continue;
      }
      const std::vector<size_t> back = Harvest();
      for (size_t index : back) {
        if (Requeue(index) != MMSYSERR_NOERROR) {
          Fail(WAVERR_DEVICELOST);
          break;
        }
      }
      if (FStarted && back.empty() &&
          TClock::now() - FLastBack > std::chrono::milliseconds(FOptions.SilenceLimitMs)) {
        // winmm has stopped giving audio back: the device is gone (its server ended, say).
        Fail(WAVERR_DEVICELOST);
      }
    }
  }

  // Owned: what the source captured up to now is still on its way through winmm, by the latency
  // seen when this run's first audio came: it is taken before the stop, as the thread would, and
  // what comes after the moment of the stop is left out. The wait is bounded by that latency and
  // one buffer.
  void Drain() {
    if (!FRunClock.Running()) return;
    const auto now = TClock::now();
    const double seconds = std::chrono::duration<double>(now - FStartedAt).count();
    uint64_t until = static_cast<uint64_t>(seconds * Format().nAvgBytesPerSec);
    until -= until % Format().nBlockAlign;
    FStopCut.Set(until);
    const auto deadline =
        now + FLatency + std::chrono::milliseconds(std::max<uint32_t>(FOptions.BufferMs, 1) + 20);
    while (!Queue().Ended() && FRunBytes < until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
      if (left.count() <= 0) break;
      winmm::WaitEvent(FEvent, static_cast<uint32_t>(std::min<int64_t>(left.count(), 10)));
      for (size_t index : Harvest()) {
        if (Requeue(index) != MMSYSERR_NOERROR) {
          Fail(WAVERR_DEVICELOST);
          return;
        }
      }
    }
  }

  MMRESULT Requeue(size_t index) {
    MMRESULT result = winmm::Add(FDevice, &FHeaders[index]);
    if (result == MMSYSERR_NOERROR) FOut.push_back(index);
    return result;
  }

  // Owned: takes back the buffers winmm is done with, in order, and delivers what they hold.
  // Returns their indices.
  std::vector<size_t> Harvest() {
    std::vector<size_t> back;
    uint64_t bytes = 0;
    while (!FOut.empty() && (FHeaders[FOut.front()].dwFlags & WHDR_DONE)) {
      back.push_back(FOut.front());
      bytes += FHeaders[FOut.front()].dwBytesRecorded;
      FOut.pop_front();
    }
    if (back.empty()) return back;
    FLastBack = TClock::now();
    // All of ours were back before this: winmm may have dropped audio in between. It is judged
    // at the first return after that which leaves buffers with winmm (winmm has sent what it
    // kept by then), or at a halt.
    const bool starved = FStarted && FOut.empty();
    if (FSuspect && !starved) {
      FSuspect = false;
      if (const uint64_t lost = FRunClock.Shortfall(bytes, TClock::now())) {
        FRunClock.Lost(lost);
        Queue().Lose(lost);
      }
    }
    for (size_t index : back) {
      const WAVEHDR& header = FHeaders[index];
      if (header.dwBytesRecorded > 0) Deliver(header.lpData, header.dwBytesRecorded);
    }
    if (starved) FSuspect = true;
    return back;
  }

  void Deliver(const char* data, uint32_t length) {
    // After the moment of a stop nothing is kept.
    length = static_cast<uint32_t>(FStopCut.Keep(FRunBytes, length));
    if (length == 0) return;
    // The run's first audio starts its clock (RunClock.h); its delay, less its own length, is
    // how long audio takes through winmm.
    const auto now = TClock::now();
    if (!FRunClock.Running()) {
      const auto ownLength = std::chrono::duration_cast<TClock::duration>(
          std::chrono::duration<double>(double(length) / Format().nAvgBytesPerSec));
      FLatency = std::max(now - FStartedAt - ownLength, TClock::duration::zero());
    }
    FRunClock.Arrived(length, now);
    FRunBytes += length;
    Queue().Deliver(data, length);
  }

  void Fail(MMRESULT code) {
    if (Queue().Ended()) return;
    if (FStarted) {
      winmm::Reset(FDevice);
      FStarted = false;
    }
    // What winmm gave back is kept; every header then comes back after the error.
    while (!FOut.empty() && (FHeaders[FOut.front()].dwFlags & WHDR_DONE)) {
      const WAVEHDR& header = FHeaders[FOut.front()];
      if (header.dwBytesRecorded > 0) Deliver(header.lpData, header.dwBytesRecorded);
      FOut.pop_front();
    }
    FOut.clear();
    Queue().End(code);
  }

  const TWinmmOptions FOptions;
  const uint32_t FBufferBytes;
  std::vector<std::vector<char>> FBuffers;
  std::vector<WAVEHDR> FHeaders;  // ours, handed to winmm as they are
  std::deque<size_t> FOut;        // with winmm, in the order they come back

  std::mutex FLock;  // the queue's owner: the thread, or a call of the device's thread
  winmm::TEvent FEvent = nullptr;
  winmm::THandle FDevice = nullptr;
  std::thread FThread;
  std::atomic<bool> FQuit{false};
  std::atomic<bool> FStarted{false};

  TClock::time_point FLastBack;
  bool FSuspect = false;
  TClock::time_point FStartedAt;
  TClock::duration FLatency{};  // from the source to us, as this run's first audio showed
  uint64_t FRunBytes = 0;       // delivered since the start
  TStopCut FStopCut;            // while a stop takes the last audio: where it ends
  TRunClock FRunClock;          // its chunk is one buffer of ours
};

}  // namespace

TWinmmWaveInDriver::TWinmmWaveInDriver(TWinmmOptions options) : FOptions(std::move(options)) {}

TWinmmWaveInDriver::~TWinmmWaveInDriver() { CloseAll(); }

bool TWinmmWaveInDriver::WellFormed(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nChannels < 1 || format.nChannels > 2 || format.nSamplesPerSec < 1) return false;
  const uint32_t blockAlign = format.nChannels * format.wBitsPerSample / 8;
  return format.nBlockAlign == blockAlign &&
         format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

uint32_t TWinmmWaveInDriver::CountDevices() { return winmm::DeviceCount() > 0 ? 1 : 0; }

MMRESULT TWinmmWaveInDriver::DescribeDevice(WAVEINCAPS& caps) {
  if (winmm::DeviceCount() == 0) return MMSYSERR_NODRIVER;
  // The mapper records from the default device, which comes first.
  winmm::TDeviceCaps described;
  if (MMRESULT result = winmm::DeviceCaps(0, described)) return result;
  caps.wMid = described.Manufacturer;
  caps.wPid = described.Product;
  caps.vDriverVersion = described.DriverVersion;
  CopyCutToFit(described.Name, caps.szPname, sizeof caps.szPname);
  caps.dwFormats = described.Formats & 0xFFF;
  caps.wChannels = described.Channels;
  return MMSYSERR_NOERROR;
}

bool TWinmmWaveInDriver::CanRecord(const WAVEFORMATEX& format) {
  if (!WellFormed(format)) return false;
  const WAVEFORMATEX plain = PlainPcm(format);
  return winmm::Query(winmm::kMapper, &plain) == MMSYSERR_NOERROR;
}

std::shared_ptr<TCaptureStream> TWinmmWaveInDriver::OpenStream(HWAVEIN handle,
                                                               const WAVEFORMATEX& format,
                                                               TNotificationQueue* callback,
                                                               MMRESULT& result) {
  auto capture = std::make_shared<TWinmmCapture>(handle, format, callback, FOptions);
  result = capture->Open();
  return result == MMSYSERR_NOERROR ? capture : nullptr;
}

uint32_t TWinmmWaveInDriver::PositionType(uint32_t asked) {
  return asked == TIME_MS || asked == TIME_SAMPLES ? asked : TIME_BYTES;
}

std::shared_ptr<TWaveInDriver> CreateWinmmWaveInDriver() {
  return std::make_shared<TWinmmWaveInDriver>();
}
