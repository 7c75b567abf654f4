// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every backend of the wave-in driver keeps (WaveInDriver.h), as one typed test suite.
// A backend's test file instantiates it with a backend type that gives:
//   std::shared_ptr<TWaveInDriver> Make();       a driver
//   void Capture(TWaveInDriver&, uint64_t n);    makes at least n more bytes of audio arrive while
//                                                capture runs (produces them, or lets the server)
//   bool Idle();                                 lets time pass while capture is halted (a
//                                                backend with no clock of its own produces); false
//                                                when it cannot
//   bool Drop(TWaveInDriver&);                   makes the system drop some audio while capture
//                                                runs (a client that falls behind); false when
//                                                its system cannot be made to
//   void EndCapture(TWaveInDriver&);             ends capture with a failure of the backend's own
//   void Recover();                              undoes that for the tests that follow
// and the helper `Wait(condition)`, a bounded wait for something the driver does elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "WaitUntil.h"
#include "WaveImage.h"
#include "capture/driver/WaveInDriver.h"
#include "wave/WaveUtils.h"

template <typename TBackend>
class DriverContract : public testing::Test {
 protected:
  void SetUp() override { Driver = Backend.Make(); }
  void TearDown() override {
    if (Handle != 0) {
      Driver->waveInReset(Handle);
      Driver->waveInClose(Handle);
    }
    Driver.reset();
    Backend.Recover();
  }

  // Opens 8 kHz mono 16-bit with `count` headers of `ms` each, prepared, none queued.
  void Open(uint32_t ms = 100, size_t count = 3) {
    ASSERT_EQ(Driver->waveInOpen(&Handle, WAVE_MAPPER, &Format, &Queue, 0, CALLBACK_WINDOW), 0u);
    ASSERT_NE(Handle, 0u);
    for (size_t i = 0; i < count; ++i) {
      Blocks.emplace_back(Format.nAvgBytesPerSec * ms / 1000);
      WAVEHDR& h = Headers.emplace_back();
      h.lpData = Blocks.back().data();
      h.dwBufferLength = static_cast<uint32_t>(Blocks.back().size());
      ASSERT_EQ(Driver->waveInPrepareHeader(Handle, &h, sizeof h), 0u);
    }
  }
  void Give(size_t i) {
    ASSERT_EQ(Driver->waveInAddBuffer(Handle, &Headers[i], sizeof(WAVEHDR)), 0u);
  }
  void GiveAll() {
    for (size_t i = 0; i < Headers.size(); ++i) Give(i);
  }
  // Takes what has been posted.
  void Take() {
    TWaveNotification n{};
    while (Queue.Take(n)) {
      Notes.push_back(n);
      if (n.Msg == MM_WIM_DATA) Returned.push_back(reinterpret_cast<WAVEHDR*>(n.LParam));
    }
  }
  // Takes notifications until `done` holds (false when it never does).
  template <typename TDone>
  bool TakeUntil(TDone done) {
    return WaitUntil([&] {
      Take();
      return done();
    });
  }
  size_t Count(uint32_t msg) const {
    size_t count = 0;
    for (const auto& n : Notes) count += n.Msg == msg;
    return count;
  }
  uint32_t PositionMs() {
    MMTIME time{};
    time.wType = TIME_MS;
    EXPECT_EQ(Driver->waveInGetPosition(Handle, &time, sizeof time), 0u);
    EXPECT_EQ(time.wType, TIME_MS);
    return time.u.ms;
  }
  uint64_t ReturnedBytes() const {
    uint64_t bytes = 0;
    for (const WAVEHDR* h : Returned) bytes += h->dwBytesRecorded;
    return bytes;
  }
  // Closes the handle and sees MM_WIM_CLOSE come.
  void CloseAndSeeClose() {
    ASSERT_EQ(Driver->waveInClose(Handle), 0u);
    EXPECT_TRUE(TakeUntil([&] { return Count(MM_WIM_CLOSE) == 1; }));
    EXPECT_EQ(Driver->waveInStart(Handle), MMSYSERR_INVALHANDLE);
    Handle = 0;
  }

  TBackend Backend;
  std::shared_ptr<TWaveInDriver> Driver;
  WAVEFORMATEX Format = PcmFormat(1, 8000, 16);
  TNotificationQueue Queue;
  HWAVEIN Handle = 0;
  std::deque<std::vector<char>> Blocks;
  std::deque<WAVEHDR> Headers;
  std::vector<TWaveNotification> Notes;
  std::vector<WAVEHDR*> Returned;
};

TYPED_TEST_SUITE_P(DriverContract);

// The query opens nothing and tells whether a format can be recorded; the open form gives the
// handle at once and MM_WIM_OPEN follows.
TYPED_TEST_P(DriverContract, QueryJudgesTheFormatAndOpenGivesAHandleAtOnce) {
  struct TCase {
    WAVEFORMATEX Format;
    uint32_t Device;
    MMRESULT Expected;
  };
  const auto with = [](WAVEFORMATEX f, void (*change)(WAVEFORMATEX&)) {
    change(f);
    return f;
  };
  const TCase cases[] = {
      {PcmFormat(1, 8000, 8), WAVE_MAPPER, 0},
      {PcmFormat(2, 8000, 16), 0, 0},
      {PcmFormat(1, 11025, 8), WAVE_MAPPER, 0},
      {PcmFormat(2, 22050, 8), WAVE_MAPPER, 0},
      {PcmFormat(1, 44100, 16), WAVE_MAPPER, 0},
      {PcmFormat(2, 48000, 16), WAVE_MAPPER, 0},
      {PcmFormat(2, 48000, 24), WAVE_MAPPER, WAVERR_BADFORMAT},
      {PcmFormat(0, 8000, 16), WAVE_MAPPER, WAVERR_BADFORMAT},
      {PcmFormat(1, 0, 16), WAVE_MAPPER, WAVERR_BADFORMAT},
      {with(PcmFormat(2, 44100, 16), [](WAVEFORMATEX& f) { f.wFormatTag = 3; }), WAVE_MAPPER,
       WAVERR_BADFORMAT},
      {with(PcmFormat(2, 44100, 16), [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }), WAVE_MAPPER,
       WAVERR_BADFORMAT},
      {with(PcmFormat(1, 8000, 8), [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 16000; }), WAVE_MAPPER,
       WAVERR_BADFORMAT},
      {PcmFormat(1, 8000, 16), 7, MMSYSERR_BADDEVICEID}};
  for (const TCase& c : cases) {
    EXPECT_EQ(this->Driver->waveInOpen(nullptr, c.Device, &c.Format, nullptr, 0, WAVE_FORMAT_QUERY),
              c.Expected)
        << c.Format.wFormatTag << " tag " << c.Format.nChannels << " ch " << c.Format.nSamplesPerSec
        << " Hz " << c.Format.wBitsPerSample << " bit, " << c.Format.nBlockAlign << " x "
        << c.Format.nAvgBytesPerSec << ", device " << c.Device;
  }
  EXPECT_EQ(this->Driver->waveInOpen(nullptr, WAVE_MAPPER, nullptr, nullptr, 0, WAVE_FORMAT_QUERY),
            MMSYSERR_INVALPARAM);
  EXPECT_EQ(this->Driver->waveInOpen(nullptr, WAVE_MAPPER, &this->Format, &this->Queue, 0,
                                     CALLBACK_WINDOW),
            MMSYSERR_INVALPARAM);
  EXPECT_TRUE(this->Queue.Empty());
  this->Open();
  EXPECT_TRUE(this->TakeUntil([&] { return !this->Notes.empty(); }));
  ASSERT_EQ(this->Notes.size(), 1u);
  EXPECT_EQ(this->Notes[0].Msg, MM_WIM_OPEN);
  this->CloseAndSeeClose();
}

// Every call checks the handle and the header before it touches the queue.
TYPED_TEST_P(DriverContract, HeadersAreCheckedBeforeTheyAreQueued) {
  this->Open(100, 2);
  TWaveInDriver& d = *this->Driver;
  const HWAVEIN h = this->Handle;
  WAVEHDR& a = this->Headers[0];
  WAVEHDR unprepared{};
  unprepared.lpData = this->Blocks[1].data();
  unprepared.dwBufferLength = 100;
  WAVEHDR empty = unprepared;
  empty.dwBufferLength = 0;
  empty.dwFlags = WHDR_PREPARED;
  WAVEHDR noData{};
  MMTIME time{};
  const std::pair<MMRESULT, MMRESULT> answers[] = {
      {d.waveInPrepareHeader(h, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM},
      {d.waveInPrepareHeader(h, &noData, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM},
      {d.waveInPrepareHeader(h, &unprepared, 8), MMSYSERR_INVALPARAM},
      {d.waveInAddBuffer(h, &unprepared, sizeof(WAVEHDR)), WAVERR_UNPREPARED},
      {d.waveInAddBuffer(h, &empty, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM},
      {d.waveInAddBuffer(h, &a, sizeof(WAVEHDR)), MMSYSERR_NOERROR},
      {d.waveInAddBuffer(h, &a, sizeof(WAVEHDR)), WAVERR_STILLPLAYING},
      {d.waveInUnprepareHeader(h, &a, sizeof(WAVEHDR)), WAVERR_STILLPLAYING},
      {d.waveInGetPosition(h, nullptr, sizeof(MMTIME)), MMSYSERR_INVALPARAM},
      {d.waveInPrepareHeader(h + 1000, &unprepared, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE},
      {d.waveInAddBuffer(h + 1000, &a, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE},
      {d.waveInUnprepareHeader(0, &a, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE},
      {d.waveInStart(h + 1000), MMSYSERR_INVALHANDLE},
      {d.waveInStop(h + 1000), MMSYSERR_INVALHANDLE},
      {d.waveInReset(h + 1000), MMSYSERR_INVALHANDLE},
      {d.waveInClose(h + 1000), MMSYSERR_INVALHANDLE},
      {d.waveInGetPosition(h + 1000, &time, sizeof time), MMSYSERR_INVALHANDLE},
      {d.waveInAbandon(h + 1000), MMSYSERR_INVALHANDLE}};
  for (size_t i = 0; i < std::size(answers); ++i) {
    EXPECT_EQ(answers[i].first, answers[i].second) << "call " << i;
  }
  EXPECT_TRUE((a.dwFlags & WHDR_INQUEUE) && (a.dwFlags & WHDR_PREPARED));
  EXPECT_EQ(d.waveInReset(h), 0u);
  EXPECT_TRUE(this->TakeUntil([&] { return this->Returned.size() == 1; }));
  EXPECT_EQ(d.waveInUnprepareHeader(h, &a, sizeof(WAVEHDR)), 0u);
  EXPECT_FALSE(a.dwFlags & WHDR_PREPARED);
  this->CloseAndSeeClose();
}

// Capture fills the front header; full headers come back in the order they were added, with
// their length recorded; the position counts what was captured.
TYPED_TEST_P(DriverContract, FullHeadersComeBackInOrder) {
  this->Open(100, 3);
  this->GiveAll();
  ASSERT_EQ(this->Driver->waveInStart(this->Handle), 0u);
  this->Backend.Capture(*this->Driver, 2 * this->Headers[0].dwBufferLength);
  ASSERT_TRUE(this->TakeUntil([&] { return this->Returned.size() >= 2; }));
  for (size_t i = 0; i < 2; ++i) {
    const WAVEHDR* h = this->Returned[i];
    EXPECT_EQ(h, &this->Headers[i]);
    EXPECT_EQ(h->dwBytesRecorded, h->dwBufferLength);
    EXPECT_EQ(h->dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
  }
  ASSERT_EQ(this->Driver->waveInStop(this->Handle), 0u);
  this->Take();
  EXPECT_EQ(this->PositionMs(), this->ReturnedBytes() * 1000 / this->Format.nAvgBytesPerSec);
}

// A stop gives back the partly filled front header (and those the last audio filled) and keeps
// the empty ones; nothing of the stopped time is captured; a reset gives back the rest in order,
// empty, and the position restarts; close is refused while headers are queued, and MM_WIM_CLOSE
// follows it.
TYPED_TEST_P(DriverContract, StopResetAndCloseKeepTheQueueRules) {
  this->Open(1000, 4);
  this->GiveAll();
  ASSERT_EQ(this->Driver->waveInStart(this->Handle), 0u);
  this->Backend.Capture(*this->Driver, this->Headers[0].dwBufferLength / 4);
  ASSERT_TRUE(this->TakeUntil([&] { return this->PositionMs() >= 250; }));
  const size_t full = this->Returned.size();
  ASSERT_EQ(this->Driver->waveInStop(this->Handle), 0u);
  this->Take();  // the stop has given back what it gives back by the time it returns
  const size_t stopped = this->Returned.size();
  ASSERT_GT(stopped, full);
  ASSERT_LT(stopped, this->Headers.size());
  for (size_t i = 0; i < stopped; ++i) {
    EXPECT_EQ(this->Returned[i], &this->Headers[i]);
    if (i + 1 < stopped) {
      EXPECT_EQ(this->Returned[i]->dwBytesRecorded, this->Returned[i]->dwBufferLength);
    }
  }
  EXPECT_GT(this->Returned.back()->dwBytesRecorded, 0u);
  EXPECT_LT(this->Returned.back()->dwBytesRecorded, this->Returned.back()->dwBufferLength);
  const uint32_t stoppedAt = this->PositionMs();
  EXPECT_EQ(stoppedAt, this->ReturnedBytes() * 1000 / this->Format.nAvgBytesPerSec);
  if (this->Backend.Idle()) {
    this->Take();
    EXPECT_EQ(this->Returned.size(), stopped);
    EXPECT_EQ(this->PositionMs(), stoppedAt);
  }
  EXPECT_EQ(this->Driver->waveInClose(this->Handle), WAVERR_STILLPLAYING);
  EXPECT_TRUE(this->Headers[stopped].dwFlags & WHDR_INQUEUE);

  ASSERT_EQ(this->Driver->waveInReset(this->Handle), 0u);
  ASSERT_TRUE(this->TakeUntil([&] { return this->Returned.size() == this->Headers.size(); }));
  for (size_t i = stopped; i < this->Headers.size(); ++i) {
    EXPECT_EQ(this->Returned[i], &this->Headers[i]);
    EXPECT_EQ(this->Returned[i]->dwBytesRecorded, 0u);
  }
  EXPECT_EQ(this->PositionMs(), 0u);
  this->CloseAndSeeClose();
}

// A failure that ends capture: MM_WIM_ERROR with LParam 1, then every queued header comes back;
// later headers and starts are refused; the handle still closes as usual.
TYPED_TEST_P(DriverContract, AnEndedCaptureGivesEveryHeaderBackAfterTheError) {
  this->Open(1000, 3);
  this->GiveAll();
  ASSERT_EQ(this->Driver->waveInStart(this->Handle), 0u);
  this->Backend.Capture(*this->Driver, this->Headers[0].dwBufferLength / 10);
  ASSERT_TRUE(this->TakeUntil([&] { return this->PositionMs() > 0; }));
  this->Backend.EndCapture(*this->Driver);
  ASSERT_TRUE(this->TakeUntil([&] { return this->Returned.size() == 3; }));
  size_t error = 0;
  while (error < this->Notes.size() && this->Notes[error].Msg != MM_WIM_ERROR) ++error;
  ASSERT_LT(error, this->Notes.size());
  EXPECT_EQ(this->Notes[error].LParam, 1u);
  EXPECT_NE(this->Notes[error].WParam, 0u);
  EXPECT_EQ(this->Notes.back().Msg, MM_WIM_DATA);
  EXPECT_EQ(this->Count(MM_WIM_ERROR), 1u);
  EXPECT_EQ(this->PositionMs(), this->ReturnedBytes() * 1000 / this->Format.nAvgBytesPerSec);
  EXPECT_NE(this->Driver->waveInAddBuffer(this->Handle, &this->Headers[0], sizeof(WAVEHDR)), 0u);
  EXPECT_NE(this->Driver->waveInStart(this->Handle), 0u);
  EXPECT_EQ(this->Driver->waveInStop(this->Handle), 0u);
  EXPECT_EQ(this->Driver->waveInReset(this->Handle), 0u);
  this->CloseAndSeeClose();
}

// Audio the system drops is told once, as MM_WIM_DATALOST with its length in whole blocks and
// its place among what was kept, before the headers that hold what came after the gap; capture
// goes on, and the position counts only what was kept.
TYPED_TEST_P(DriverContract, DroppedAudioIsToldOnceWithItsLengthAndPlace) {
  this->Open(100, 4);
  this->GiveAll();
  ASSERT_EQ(this->Driver->waveInStart(this->Handle), 0u);
  uint64_t kept = 0;  // in the headers that came back
  uint64_t keptWhenTold = 0;
  std::vector<TWaveNotification> lost;
  size_t seen = 0;
  bool giveBack = true;
  // Takes what was posted and gives every returned header back at once, as a device does until
  // it stops.
  const auto serve = [&] {
    this->Take();
    for (; seen < this->Notes.size(); ++seen) {
      const TWaveNotification& n = this->Notes[seen];
      if (n.Msg == MM_WIM_DATALOST) {
        lost.push_back(n);
        keptWhenTold = kept;
      }
      if (n.Msg != MM_WIM_DATA) continue;
      auto* header = reinterpret_cast<WAVEHDR*>(n.LParam);
      kept += header->dwBytesRecorded;
      if (giveBack) {
        EXPECT_EQ(this->Driver->waveInAddBuffer(this->Handle, header, sizeof(WAVEHDR)), 0u);
      }
    }
  };
  const uint64_t header = this->Headers[0].dwBufferLength;
  this->Backend.Capture(*this->Driver, 2 * header);
  ASSERT_TRUE(WaitUntil([&] {
    serve();
    return kept >= 2 * header;
  }));
  EXPECT_TRUE(lost.empty()) << lost.front().WParam << " bytes told lost on time";
  const uint64_t before = kept;
  if (!this->Backend.Drop(*this->Driver)) {
    GTEST_SKIP() << "this backend's system cannot be made to drop audio";
  }
  this->Backend.Capture(*this->Driver, 2 * header);
  ASSERT_TRUE(WaitUntil([&] {
    serve();
    return !lost.empty() && kept >= before + 2 * header;
  })) << kept - before
      << " bytes after the drop, " << lost.size() << " gaps told";
  giveBack = false;
  ASSERT_EQ(this->Driver->waveInStop(this->Handle), 0u);
  serve();
  ASSERT_EQ(lost.size(), 1u);
  const uint64_t bytes = lost[0].WParam, place = lost[0].LParam;
  const uint32_t block = this->Format.nBlockAlign;
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(bytes % block, 0u);
  EXPECT_EQ(place % block, 0u);
  EXPECT_GE(place, before);
  EXPECT_LE(place, kept);
  EXPECT_LE(keptWhenTold, place) << "told after audio that came after the gap";
  EXPECT_EQ(this->PositionMs(), kept * 1000 / this->Format.nAvgBytesPerSec);
}

// An abandoned handle is forgotten at once: nothing more is posted, though capture was running.
TYPED_TEST_P(DriverContract, AnAbandonedHandlePostsNothingMore) {
  this->Open(100, 3);
  this->GiveAll();
  ASSERT_EQ(this->Driver->waveInStart(this->Handle), 0u);
  this->Backend.Capture(*this->Driver, this->Headers[0].dwBufferLength);
  ASSERT_TRUE(this->TakeUntil([&] { return !this->Returned.empty(); }));
  ASSERT_EQ(this->Driver->waveInAbandon(this->Handle), 0u);
  this->Take();
  const size_t notes = this->Notes.size();
  this->Backend.Capture(*this->Driver, this->Headers[0].dwBufferLength);
  this->Backend.Idle();
  this->Take();
  EXPECT_EQ(this->Notes.size(), notes);
  EXPECT_EQ(this->Driver->waveInStop(this->Handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(this->Driver->waveInClose(this->Handle), MMSYSERR_INVALHANDLE);
  this->Handle = 0;
}

REGISTER_TYPED_TEST_SUITE_P(DriverContract, QueryJudgesTheFormatAndOpenGivesAHandleAtOnce,
                            HeadersAreCheckedBeforeTheyAreQueued, FullHeadersComeBackInOrder,
                            StopResetAndCloseKeepTheQueueRules,
                            AnEndedCaptureGivesEveryHeaderBackAfterTheError,
                            DroppedAudioIsToldOnceWithItsLengthAndPlace,
                            AnAbandonedHandlePostsNothingMore);
