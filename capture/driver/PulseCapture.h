// SPDX-License-Identifier: GPL-3.0-or-later
// One open recording on the PulseAudio server: a record stream from the server's default source
// that fills the handle's header queue (HeaderQueue.h, which keeps the queue's rules and posts
// the notifications).
//
// Nothing that can be kept is lost when the program is slow. The server is asked to keep up to
// MaxBufferedMs of audio for the stream while the program does not fetch it (a stall of the
// whole process); audio fetched while no header is queued (the device's thread is busy) is kept
// in the queue's store, up to the same length, and goes into the next headers, in order. What
// could not be kept is posted as MM_WIM_DATALOST with its length and place: the excess of that
// store, and what the server dropped, found by comparing the audio received with the time capture
// ran, less what the server says it still holds for the stream.
//
// Once open, everything here runs on the connection's loop thread: the stream's callbacks run
// there, and the calls of the device's thread are handed to it (TPulseConnection::Call) and
// return when done; only an added header is merely left for that thread to take. The server's
// packets are copied straight into the front header on that thread; the device hears of a header
// once, when it is full. While packets come in quick succession (a low-latency client makes the
// server send one every few milliseconds), the loop is held for a quarter of a fragment between
// reads, so that one wake-up fetches many packets.
//
// A recording holds the sound up to the moment of the stop, as the server's timing tells it:
// what the source has captured by then (some of it may still be in the source, which is then
// asked for it with a short fragment, and waited for, within a fragment's time). The monitor of
// an output is handed what its output will play only later, up to a block ahead; what is not
// heard yet waits here, off the headers, until it is (the server's timing, asked again now and
// then, tells which byte is being heard), so that a stop can leave it out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/driver/PulseConnection.h"
#include "capture/driver/QueuedDriver.h"
#include "capture/driver/RunClock.h"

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

class TPulseCapture : public TCaptureStream {
 public:
  TPulseCapture(HWAVEIN handle, const WAVEFORMATEX& format, TNotificationQueue* queue,
                const TPulseOptions& options);
  ~TPulseCapture() override;  // releases the stream and posts nothing more
  TPulseCapture(const TPulseCapture&) = delete;
  TPulseCapture& operator=(const TPulseCapture&) = delete;

  MMRESULT Open();  // connects and creates the stream corked

 protected:
  void Owned(const std::function<void()>& Work) override;
  MMRESULT StartCapture() override;
  void HaltCapture(bool forget) override;
  void Added() override;
  void Release() override;

 private:
  using TClock = std::chrono::steady_clock;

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
  // Reads until the stream is empty, or only until `atMost` bytes have been taken.
  void ReadAvailable(size_t atMost = SIZE_MAX);
  // Audio taken while capture runs, from FTakenBytes on: into the queue up to the present
  // sound (ReleaseLimit), the rest held.
  void Take(const char* data, size_t length);
  // Up to where in the bytes taken audio may go into the queue: the stop's cut while a stop
  // collects the last audio, else the sound of now once the server's timing has told it.
  uint64_t ReleaseLimit() const;
  // Held audio up to `limit` into the queue.
  void Release(uint64_t limit);
  void Deliver(const void* data, size_t length);
  // Where in the bytes taken the sound of the moment the server measured `timing` lies, and that
  // moment; false when the answer does not tell.
  bool SoundOf(const pa_timing_info& timing, int64_t& at, TClock::time_point& when) const;
  void NoteStall();
  void CheckTiming();
  void JudgeShortfall(const pa_timing_info* timing);
  uint64_t PlaceOfGap(uint64_t lost, const pa_timing_info* timing) const;
  void Fail(MMRESULT code);
  void Teardown();

  const TPulseOptions FOptions;
  uint32_t FFragmentBytes;             // the fragment size while capture runs
  const uint32_t FDrainFragmentBytes;  // the fragment size while a stop collects the last audio

  std::unique_ptr<TPulseConnection> FConnection;
  pa_stream* FStream = nullptr;
  bool FStarted = false;
  bool FFailed = false;
  bool FSilent = false;
  bool FTimingAsked = false;  // the server's timing has been asked for
  pa_buffer_attr FAttributes{};
  // Bytes taken from the stream since open (delivered or not), and while a stop is collecting
  // the last audio, where that audio ends in that count: what comes after it was captured after
  // the stop.
  uint64_t FTakenBytes = 0;
  TStopCut FStopCut;
  bool FDraining = false;  // the fragment size is the short one of a stop
  // Timing of the current run (since the first audio after the last start): to find audio the
  // server dropped. Its chunk is the fragment.
  TRunClock FRunClock;
  // Where the run's audio after its first chunk begins in what is kept, and when the last stall
  // of this side in the run ended.
  uint64_t FRunBase = 0;
  TClock::time_point FResumedAt{};
  // The sound of the present moment, in the bytes taken, and the audio taken after it (from
  // FHeldFrom on), which waits until it is heard.
  TSoundClock FSound;
  std::vector<char> FHeld;
  uint64_t FHeldFrom = 0;
  // Pacing of the reads: how long the loop is held after a read of a few small packets in quick
  // succession, when the last read came, and how many small reads in a row came close together.
  const std::chrono::milliseconds FPace;
  TClock::time_point FLastRead{};
  unsigned FCloseReads = 0;
};
