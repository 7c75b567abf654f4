// SPDX-License-Identifier: GPL-3.0-or-later
// A wave-in driver without hardware, for tests, benchmarks and running the application without a
// sound server. It keeps the semantics of WaveInDriver.h and adds what a test needs:
// - deterministic mode: nothing happens by itself; Produce() captures bytes into the queued
//   headers and posts the notifications from the calling thread;
// - fast mode: a thread fills headers as fast as they come back (benchmarks, soak runs);
// - paced mode: a thread captures a 440 Hz sine at the format's real-time rate;
// - failure injection per call, once or from some point on, with a chosen code;
// - positions answered in milliseconds, bytes, samples, SMPTE or a type nobody converts;
// - a log of calls and notifications (and of the test's own notes) for order assertions;
// - counting of the bytes dropped while no header was queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/driver/QueuedDriver.h"

class TSimulatedWaveInDriver : public TQueuedWaveInDriver {
 public:
  enum class TMode { Deterministic, Fast, Paced };
  using TCall = TWaveInCall;
  // Writes the content of the captured bytes Offset .. Offset + Count - 1 (Offset counts every
  // byte produced on the handle since it was opened, dropped ones included).
  using TContent = std::function<void(uint64_t Offset, uint8_t* Data, size_t Count)>;
  struct TProduced {
    uint64_t Captured = 0;  // went into headers, in order, from the start of the call
    uint64_t Dropped = 0;   // the rest: no header was queued
  };

  explicit TSimulatedWaveInDriver(TMode Mode = TMode::Deterministic);
  ~TSimulatedWaveInDriver() override;

  // ---- Production (deterministic mode; handle 0 means the most recently opened one) ----
  // Captures Count bytes while started; a stopped or closed handle captures nothing. Every header
  // that fills up comes back at once; bytes with no header left are dropped and counted, and each
  // stretch of them is posted as MM_WIM_DATALOST when it is over: when bytes are captured again,
  // or at a stop, a reset or the end of capture.
  TProduced Produce(uint64_t Count, HWAVEIN Handle = 0);
  // The system drops Count bytes (rounded down to whole blocks) while capture runs, as a server
  // does for a client that fell behind: they are counted as dropped and told at once with
  // MM_WIM_DATALOST at the present place. A stopped or closed handle drops nothing.
  void DropAudio(uint64_t Count, HWAVEIN Handle = 0);
  // Ends capture with a driver failure: MM_WIM_ERROR (Code, ended), then every queued header
  // comes back as after a reset. Later starts and added buffers are refused with Code.
  void EndCapture(MMRESULT Code, HWAVEIN Handle = 0);
  // Posts MM_WIM_ERROR (Code, not ended) as a driver would for a passing problem.
  void PostError(MMRESULT Code, bool Ended, HWAVEIN Handle = 0);
  void SetContent(TContent Content);
  // The default content: byte k of a handle's production.
  static uint8_t PatternByte(uint64_t Offset);

  // ---- Failure injection ----
  // The call fails with Code once, after Skip successful calls of that kind.
  void FailOnce(TCall Call, MMRESULT Code, uint32_t Skip = 0);
  // Every call of that kind fails with Code, after Skip successful ones.
  void FailFrom(TCall Call, MMRESULT Code, uint32_t Skip = 0);
  void ClearFailures();
  // waveInClose succeeds but no MM_WIM_CLOSE ever follows (a hung driver).
  void SetSilentClose(bool Silent);
  // Formats the query refuses with WAVERR_BADFORMAT (default: accepts every PCM format with 1 or
  // 2 channels of 8 or 16 bits whose block and byte rate agree).
  void SetFormatFilter(std::function<bool(const WAVEFORMATEX&)> Accept);
  void SetCapsFormats(uint32_t DwFormats);

  // ---- Positions ----
  // The time type waveInGetPosition answers in (TIME_MS by default; TIME_BYTES, TIME_SAMPLES,
  // TIME_SMPTE, or anything else, which gets TIME_TICKS).
  void SetPositionType(uint32_t WType);

  // ---- Fast and paced modes ----
  // Fast mode: stop producing after this many bytes per open (default: no limit).
  void SetFastLimit(uint64_t Bytes);

  // ---- Log ----
  void SetLogging(bool Enabled);
  void Note(const std::string& Entry);  // a test's own entry, between the driver's
  std::vector<std::string> Log() const;
  void ClearLog();

  // ---- Inspection ----
  size_t OpenCount() const;
  size_t QueuedCount(HWAVEIN Handle = 0) const;
  bool Started(HWAVEIN Handle = 0) const;
  uint64_t DroppedBytes(HWAVEIN Handle = 0) const;   // since open, DropAudio's included
  uint64_t CapturedBytes(HWAVEIN Handle = 0) const;  // since open (not reset by a reset)

 protected:
  MMRESULT Enter(TWaveInCall Call) override;
  uint32_t CountDevices() override { return 1; }
  MMRESULT DescribeDevice(WAVEINCAPS& caps) override;
  bool CanRecord(const WAVEFORMATEX& format) override;
  std::shared_ptr<TCaptureStream> OpenStream(HWAVEIN handle, const WAVEFORMATEX& format,
                                             TNotificationQueue* callback,
                                             MMRESULT& result) override;
  uint32_t PositionType(uint32_t) override;

 private:
  class TStream;
  struct TFailure {
    MMRESULT Code;
    uint32_t Skip;
    bool Persistent;
  };

  MMRESULT Injected(TCall Call);                          // lock held
  std::shared_ptr<TStream> Stream(HWAVEIN Handle) const;  // 0 means the last opened
  void Record(const std::string& Entry);                  // lock held
  TProduced ProduceLocked(TStream& Stream, uint64_t Count);
  void Run();  // the fast and paced modes' thread

  const TMode FMode;
  mutable std::mutex FLock;
  std::condition_variable FWork;
  bool FStopping = false;
  HWAVEIN FLastHandle = 0;
  std::map<TCall, TFailure> FFailures;
  bool FSilentClose = false;
  std::function<bool(const WAVEFORMATEX&)> FAccept;
  uint32_t FCapsFormats = 0xFFF;
  uint32_t FPositionType = TIME_MS;
  uint64_t FFastLimit = UINT64_MAX;
  TContent FContent;
  mutable std::mutex FLogLock;  // the log's own: notifications are told from any thread
  bool FLogging;
  std::vector<std::string> FLog;
  std::thread FThread;
};

// The simulated backend as TIRSOLET_AUDIO_DRIVER=simulated gives it: paced, a sine at real-time
// rate.
std::shared_ptr<TWaveInDriver> CreateSimulatedWaveInDriver();
