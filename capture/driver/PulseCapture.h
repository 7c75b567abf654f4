// SPDX-License-Identifier: GPL-3.0-or-later
// One open recording on the PulseAudio server: a record stream from the server's default source,
// the queue of headers it fills, and the notifications it posts for them.
//
// Nothing that can be kept is lost when the program is slow. The server is asked to keep up to
// MaxBufferedMs of audio for the stream while the program does not fetch it (a stall of the
// whole process); audio fetched while no header is queued (the device's thread is busy) is kept
// here, up to the same length, and goes into the next headers, in order. What could not be kept
// is posted as MM_WIM_DATALOST with its length and place: the excess of that store, and what the
// server dropped, found by comparing the audio received with the time capture ran, less what
// the server says it still holds for the stream.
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
  // How much audio the server sends at a time. 0: as much as the front header takes when capture
  // starts, so that one packet fills one header and wakes this side and the server once.
  uint32_t FragmentMs = 0;
  // What the server keeps for the stream before it drops audio, and what is kept here for
  // headers that are not back yet. PulseAudio and PipeWire grant up to 4 MiB: 20 s of every
  // format of the catalogue fit (48 kHz stereo 16-bit takes 3.84 MB).
  uint32_t MaxBufferedMs = 20000;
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
  static void TimingUpdated(pa_stream* stream, int success, void* self);

  MMRESULT CreateStream();
  bool Cork(bool cork);
  bool SetFragmentSize(uint32_t bytes);
  // With fragments that follow the headers: the fragment size for the front header.
  bool FitFragmentToHeaders();
  void Drain();
  void Halt();
  bool Discard();  // drops what the server and the client library hold
  void TakeAdded();
  // Reads until the stream is empty, or only until `atMost` bytes have been taken.
  void ReadAvailable(size_t atMost = SIZE_MAX);
  void Deliver(const void* data, size_t length);
  // Copies into the queued headers, front first, as much as they take (null data: silence);
  // gives how much.
  size_t Fill(const char* data, size_t length);
  // Keeps audio that has no header yet, as far as the store allows; the rest is lost.
  void Keep(const char* data, size_t length);
  void Kept(uint64_t bytes);
  // Moves the store into the queued headers, as far as they take it.
  void FlushBacklog();
  // The store's audio that no header will take any more (a reset) is lost.
  void DropBacklog();
  void ReturnFront();
  void ReturnAll();
  void CheckTiming();
  void JudgeShortfall(const pa_timing_info* timing);
  void Lose(uint64_t bytes, uint64_t at);
  void PostLost();
  void Fail(MMRESULT code);
  void Post(uint32_t msg, uintptr_t wParam, uintptr_t lParam);
  void Teardown();

  const HWAVEIN FHandle;
  const WAVEFORMATEX FFormat;
  TNotificationQueue* const FQueue;
  const TPulseOptions FOptions;
  uint32_t FFragmentBytes;  // the fragment size while capture runs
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
  // Audio taken from the stream while no header was queued, in order, waiting for headers: the
  // front block is used from FBacklogOffset on. The loop's thread alone touches it; FHasBacklog
  // tells the device's thread that an added header is wanted at once.
  std::deque<std::vector<char>> FBacklog;
  size_t FBacklogOffset = 0;
  uint64_t FBacklogBytes = 0;
  const uint64_t FBacklogLimit;
  std::atomic<bool> FHasBacklog{false};
  // Bytes kept since open (delivered to headers, or in the store): the place of a lost stretch.
  uint64_t FKeptBytes = 0;
  // A stretch being lost from the store, not posted yet: its length and place.
  uint64_t FLostPending = 0;
  uint64_t FLostAt = 0;
  bool FTimingAsked = false;  // a shortfall is being checked with the server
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
