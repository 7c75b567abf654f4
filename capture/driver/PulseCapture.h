// SPDX-License-Identifier: GPL-3.0-or-later
// One open recording on the PulseAudio server: a record stream from the server's default source,
// the queue of headers it fills, and the notifications it posts for them.
//
// Once open, everything here runs on the connection's loop thread: the stream's callbacks run
// there, and the calls of the device's thread are handed to it (TPulseConnection::Call) and
// return when done; only an added header is merely left for that thread to take. The server's
// packets are copied straight into the front header on that thread; the device hears of a header
// once, when it is full. While packets come in quick succession (a low-latency client makes the
// server send one every few milliseconds), the loop is held for a quarter of a fragment between
// reads, so that one wake-up fetches many packets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/driver/PulseConnection.h"
#include "capture/driver/WaveInDriver.h"

struct TPulseOptions {
  std::chrono::milliseconds ConnectTimeout{3000};
  std::chrono::milliseconds OperationTimeout{3000};
  uint32_t FragmentMs = 200;      // how much audio the server sends at a time
  uint32_t MaxBufferedMs = 2000;  // what the server keeps for us before it drops audio
  // Runs on the capture thread before each batch of audio is read (lets tests stall it).
  std::function<void()> BeforeRead;
};

class TPulseCapture {
 public:
  TPulseCapture(HWAVEIN handle, const WAVEFORMATEX& format, TNotificationQueue* queue,
                const TPulseOptions& options);
  ~TPulseCapture();  // releases the stream and posts nothing more
  TPulseCapture(const TPulseCapture&) = delete;
  TPulseCapture& operator=(const TPulseCapture&) = delete;

  MMRESULT Open();  // connects, creates the stream corked, posts MM_WIM_OPEN
  MMRESULT AddBuffer(WAVEHDR* header);
  MMRESULT Start();
  MMRESULT Stop();
  MMRESULT Reset();
  MMRESULT Close();  // posts MM_WIM_CLOSE
  MMRESULT GetPosition(MMTIME* time);
  void Abandon();  // forgets every header and posts nothing more

 private:
  static void StreamReadable(pa_stream* stream, size_t bytes, void* self);
  void PaceReads(uint64_t bytes);
  static void StreamStateChanged(pa_stream* stream, void* self);

  MMRESULT CreateStream();
  bool Cork(bool cork);
  bool SetFragmentSize(uint32_t bytes);
  void Drain();
  void Halt();
  bool Discard();  // drops what the server and the client library hold
  void TakeAdded();
  // Reads until the stream is empty, or only until `atMost` bytes have been taken.
  void ReadAvailable(size_t atMost = SIZE_MAX);
  void Deliver(const void* data, size_t length);
  void ReturnFront();
  void ReturnAll();
  void CheckTiming();
  void ReportDataLost();
  void Fail(MMRESULT code);
  void Post(uint32_t msg, uintptr_t wParam, uintptr_t lParam);
  void Teardown();

  const HWAVEIN FHandle;
  const WAVEFORMATEX FFormat;
  TNotificationQueue* const FQueue;
  const TPulseOptions FOptions;
  const uint32_t FFragmentBytes;
  const uint32_t FDrainFragmentBytes;  // the fragment size while a stop collects the last audio

  std::unique_ptr<TPulseConnection> FConnection;
  pa_stream* FStream = nullptr;
  std::deque<WAVEHDR*> FHeaders;
  // Headers the device's thread added, not yet taken into FHeaders by the loop's thread: adding
  // a header wakes nobody. Once capture has failed, no header is accepted any more.
  std::mutex FAddedLock;
  std::vector<WAVEHDR*> FAdded;  // guarded by FAddedLock
  bool FRefuseBuffers = false;   // guarded by FAddedLock
  std::atomic<bool> FHasAdded{false};
  bool FStarted = false;
  bool FFailed = false;
  bool FSilent = false;
  bool FDataLostReported = false;
  // Bytes placed into headers since open or reset; read by the device's thread without a hand-over.
  std::atomic<uint64_t> FPositionBytes{0};
  pa_buffer_attr FAttributes{};
  // Bytes taken from the stream since open (delivered or not), and while a stop is collecting
  // the last audio, where that audio ends: what comes after it was captured after the stop.
  uint64_t FTakenBytes = 0;
  std::optional<uint64_t> FKeepUntil;
  bool FDraining = false;  // the fragment size is the short one of a stop
  // Timing of the current run (since the first audio after the last start): to find audio the
  // server dropped.
  bool FRunStarted = false;
  std::chrono::steady_clock::time_point FRunningSince;
  uint64_t FReceivedInRun = 0;
  // Pacing of the reads: how long the loop is held after a read of a few small packets in quick
  // succession, when the last read came, and how many small reads in a row came close together.
  const std::chrono::milliseconds FPace;
  std::chrono::steady_clock::time_point FLastRead{};
  unsigned FCloseReads = 0;
};
