// SPDX-License-Identifier: GPL-3.0-or-later
// The input device's state table, checked against the log of driver calls, notifications and
// events in their order; the failure table; the edge cases of buffers, pausing and closing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "CaptureTestKit.h"

namespace {

using TLog = std::vector<std::string>;

// Keeps a stream and a rig for the tests of the normal state changes. Members are destroyed in
// reverse order, so stream must stay declared before rig: the recorder may still write to it while
// it is being destroyed.
class WaveInTransitions : public testing::Test {
 protected:
  // Brings the device to the recording state and clears the log, so that a test sees just the
  // calls that follow. A failed ASSERT in here leaves this helper but not the calling test.
  void Open() {
    ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
    rig.Pump();
    rig.Driver->ClearLog();
  }
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
};

TEST_F(WaveInTransitions, OpenQueuesBuffersStartsThenActivates) {
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  EXPECT_TRUE(rig.Recorder->Active());  // at once, before the open notification
  EXPECT_EQ(rig.Activations, 0);
  // The opening call only asks for the format, opens and gets the notification posted. Buffers
  // wait until that notification is handled.
  EXPECT_EQ(rig.Driver->Log(), (TLog{"waveInOpen query", "waveInOpen", "MM_WIM_OPEN"}));
  rig.Driver->ClearLog();
  rig.Pump();
  // Both buffers are queued before the start, so the driver has somewhere to put the first audio,
  // and OnActivate comes after the device is running.
  EXPECT_EQ(rig.Driver->Log(),
            (TLog{"waveInPrepareHeader", "waveInAddBuffer", "waveInPrepareHeader",
                  "waveInAddBuffer", "waveInStart", "OnActivate"}));
  EXPECT_EQ(rig.Recorder->HeaderCount(), 2);
  // 1000 ms at 16000 bytes per second.
  EXPECT_EQ(rig.Recorder->FHeaders[0]->dwBufferLength, 16000u);
  EXPECT_EQ(rig.Driver->QueuedCount(), 2u);
  EXPECT_EQ(rig.Recorder->StopRecording(), true);
}

TEST_F(WaveInTransitions, FilledBufferIsMeasuredWrittenAndQueuedAgain) {
  Open();
  char* block = rig.Recorder->FHeaders[0]->lpData;
  // Fills exactly one buffer, so one data notification is posted; the second buffer stays with the
  // driver.
  rig.ProduceAndPump(16000);
  // The header is unprepared before its data is used and prepared again before it goes back, the
  // order the wave API asks for.
  EXPECT_EQ(rig.Driver->Log(), (TLog{"MM_WIM_DATA 16000", "waveInUnprepareHeader", "OnLevel 99",
                                     "waveInPrepareHeader", "waveInAddBuffer"}));
  EXPECT_EQ(rig.Recorder->HeaderCount(), 2);
  EXPECT_EQ(rig.Recorder->FHeaders[0]->lpData, block);  // recycled, not reallocated
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // PatternBytes takes the start and the count within the simulated audio, so this also catches
  // bytes that are shifted or repeated, not just a wrong size.
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 16000));
}

TEST_F(WaveInTransitions, PauseAndResumeStopAndRestartOnly) {
  Open();
  // Too little to fill a buffer, so nothing is delivered yet; the stop made by the pause is what
  // gives the 1000 bytes back.
  rig.ProduceAndPump(1000);
  rig.Recorder->SetPaused(true);
  rig.Pump();
  rig.Recorder->SetPaused(true);  // the current value: nothing
  rig.Recorder->SetPaused(false);
  rig.Pump();
  // The stop and OnPause happen inside SetPaused, while the level event waits for the pump. The
  // second SetPaused(true) leaves no trace in the log.
  EXPECT_EQ(
      rig.LogWithout({"waveInPrepareHeader", "waveInUnprepareHeader", "waveInAddBuffer"}),
      (TLog{"waveInStop", "MM_WIM_DATA 1000", "OnPause", "OnLevel 99", "waveInStart", "OnResume"}));
  // The partial buffer given back while paused was delivered and queued again.
  EXPECT_EQ(rig.Recorder->HeaderCount(), 2);
  EXPECT_EQ(rig.Driver->QueuedCount(), 2u);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data.size(), 1000u);
}

TEST_F(WaveInTransitions, CloseDeliversTheLastBytesThenLevelZeroThenDeactivate) {
  Open();
  rig.Driver->Produce(20000);  // one full buffer and 4000 bytes of the next, not yet handled
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_FALSE(rig.Recorder->Active());
  // The first buffer was posted by Produce, and the stop gives back the partly filled one, so the
  // reset finds nothing more to return. Both are handled inside the closing call and not queued
  // again. The driver is closed after the last header is released, and the events for level zero
  // and deactivation follow its close notification.
  EXPECT_EQ(rig.Driver->Log(),
            (TLog{"MM_WIM_DATA 16000", "waveInStop", "MM_WIM_DATA 4000", "waveInReset",
                  "waveInUnprepareHeader", "OnLevel 99", "waveInUnprepareHeader", "OnLevel 99",
                  "waveInClose", "MM_WIM_CLOSE", "OnLevel 0", "OnDeactivate"}));
  EXPECT_EQ(rig.Recorder->HeaderCount(), 0);
  // The closing flag has to be down again, or later open and close calls would just return false.
  EXPECT_FALSE(rig.Recorder->FClosing);
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 20000));
}

TEST_F(WaveInTransitions, CloseWhilePausedMakesNoStopCall) {
  Open();
  rig.Recorder->SetPaused(true);
  // Drops the stop call and the OnPause that the pause itself logged.
  rig.Driver->ClearLog();
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // Capture is already stopped, so the close begins with the reset, which returns both empty
  // buffers with 0 bytes. Empty buffers raise no level event; the single OnLevel 0 belongs to the
  // close.
  EXPECT_EQ(rig.LogWithout({"waveInUnprepareHeader"}),
            (TLog{"waveInReset", "MM_WIM_DATA 0", "MM_WIM_DATA 0", "waveInClose", "MM_WIM_CLOSE",
                  "OnLevel 0", "OnDeactivate"}));
  EXPECT_TRUE(rig.Recorder->Paused());  // a close keeps the flag
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data.size(), 0u);
}

TEST_F(WaveInTransitions, PausedBeforeOpenOpensStoppedUntilResumed) {
  rig.Recorder->SetPaused(true);
  EXPECT_EQ(rig.Driver->Log(), (TLog{"OnPause"}));  // no device call while closed
  Open();
  EXPECT_FALSE(rig.Driver->Started());
  // Activation tells that the device is open, not that it is capturing, so it comes even when the
  // device opens paused.
  EXPECT_EQ(rig.Activations, 1);
  // Audio produced while the device is stopped is neither captured nor counted: the expected data
  // below still starts at pattern offset 0.
  EXPECT_EQ(rig.Driver->Produce(5000).Captured, 0u);
  rig.Recorder->SetPaused(false);
  EXPECT_EQ(rig.Driver->Produce(5000).Captured, 5000u);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 5000));
}

TEST_F(WaveInTransitions, ZeroBufferCountOpensWithoutBuffersAndClosesDirectly) {
  // Set before opening, so the open notification finds no buffers to queue.
  rig.Recorder->SetBufferCount(0);
  Open();
  EXPECT_EQ(rig.Recorder->HeaderCount(), 0);
  // The driver is started but has no buffer, so it drops the bytes and keeps the loss to itself
  // until capture halts.
  EXPECT_EQ(rig.Driver->Produce(100).Dropped, 100u);
  rig.Pump();
  rig.Driver->ClearLog();
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // The dropped stretch is told when capture halts, before the close.
  EXPECT_EQ(rig.Driver->Log(), (TLog{"waveInStop", "MM_WIM_DATALOST 100 at 0", "waveInClose",
                                     "MM_WIM_CLOSE", "OnError 512", "OnLevel 0", "OnDeactivate"}));
}

TEST_F(WaveInTransitions, BufferCountChangesWhileRecordingResizeThePool) {
  Open();
  rig.Recorder->SetBufferCount(4);  // raising queues the extra buffers at once
  EXPECT_EQ(rig.Recorder->HeaderCount(), 4);
  EXPECT_EQ(rig.Driver->QueuedCount(), 4u);
  // The driver still holds the four buffers, and a queued buffer cannot be taken away, so the
  // count stays until they return.
  rig.Recorder->SetBufferCount(1);  // lowering shrinks as buffers come back
  EXPECT_EQ(rig.Recorder->HeaderCount(), 4);
  // Three buffers come back and each is released instead of queued again, which leaves 4 - 3 = 1.
  rig.ProduceAndPump(3 * 16000);
  EXPECT_EQ(rig.Recorder->HeaderCount(), 1);
  EXPECT_EQ(rig.Driver->QueuedCount(), 1u);
  rig.ProduceAndPump(16000);  // the one left keeps cycling
  EXPECT_EQ(rig.Recorder->HeaderCount(), 1);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // The released buffers had their data written first, so shrinking the pool loses nothing.
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 4 * 16000));
}

TEST_F(WaveInTransitions, BufferLengthChangeTakesEffectAsBuffersComeBack) {
  Open();
  rig.Recorder->SetBufferLength(500);
  EXPECT_EQ(rig.Recorder->FHeaders[0]->dwBufferLength, 16000u);  // queued ones keep their size
  // Both old buffers come back full and are resized before they are queued again: 500 ms at 16
  // bytes per ms is 8000 bytes.
  rig.ProduceAndPump(2 * 16000);
  ASSERT_EQ(rig.Recorder->HeaderCount(), 2);
  EXPECT_EQ(rig.Recorder->FHeaders[0]->dwBufferLength, 8000u);
  EXPECT_EQ(rig.Recorder->FHeaders[1]->dwBufferLength, 8000u);
  rig.ProduceAndPump(8000);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // Two buffers of the old size and one of the new: 2 * 16000 + 8000 = 40000 bytes in one unbroken
  // sequence.
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 40000));
}

TEST_F(WaveInTransitions, CloseBeforeTheOpenNotificationStillPairsTheEvents) {
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  // The open notification is still waiting here, so no buffers were queued and the close needs no
  // reset.
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // The driver is already closed when the waiting notifications are handled. OnActivate is still
  // raised first, so a handler that pairs the two events sees them in order. The filter removes
  // the query as well as the open itself.
  EXPECT_EQ(rig.LogWithout({"waveInOpen"}),
            (TLog{"MM_WIM_OPEN", "waveInStop", "waveInClose", "MM_WIM_CLOSE", "OnActivate",
                  "OnLevel 0", "OnDeactivate"}));
  EXPECT_EQ(rig.Errors, 0);
  EXPECT_EQ(rig.Activations, 1);
  EXPECT_EQ(rig.Deactivations, 1);
  // The image is finished with its header even though no audio arrived.
  EXPECT_EQ(stream.Bytes().size(), 46u);
}

TEST(WaveInStateErrors, ExactMessagesAndNothingChanges) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  // Runs an action that must throw EWaveAudioInvalidOperation and compares its text letter for
  // letter. An exception of another type is not caught here and fails the test.
  auto expectInvalid = [](auto&& action, const char* message) {
    try {
      action();
      ADD_FAILURE() << "no exception; expected " << message;
    } catch (const EWaveAudioInvalidOperation& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  expectInvalid([&] { rig.Recorder->CloseDevice(); }, "Device is aleardy close");
  expectInvalid([&] { rig.Recorder->StopRecording(); }, "Device is aleardy close");
  rig.Recorder->SetActive(false);  // compares first: nothing
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  // OpenDevice throws when the device is open, whereas SetActive(true) on the next line sees that
  // nothing changes and returns.
  expectInvalid([&] { rig.Recorder->OpenDevice(); }, "Device is aleardy open");
  rig.Recorder->SetActive(true);                // compares first: nothing
  rig.Recorder->SetPCMFormat(Mono16bit8000Hz);  // its current value: nothing
  expectInvalid([&] { rig.Recorder->SetPCMFormat(Stereo16bit48000Hz); },
                "Audio format cannot be changed while device is open");
  EXPECT_EQ(rig.Recorder->PCMFormat(), Mono16bit8000Hz);
  EXPECT_TRUE(rig.Recorder->StopRecording());
  // The same change that was refused while open goes through once the device is closed.
  rig.Recorder->SetPCMFormat(Stereo16bit48000Hz);
  EXPECT_EQ(rig.Recorder->PCMFormat(), Stereo16bit48000Hz);
}

TEST(WaveInStateErrors, OpenAndCloseFromAHandlerDuringCloseGiveFalse) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  std::vector<bool> results;
  rig.Recorder->OnLevel = [&](TObject*, int32_t) {
    // True for the level event of the last buffer, which is handled while the close is under way.
    // The closing level event does not match, so exactly two results are collected.
    if (rig.Recorder->FClosing && rig.Recorder->Active()) {
      results.push_back(rig.Recorder->OpenDevice());
      results.push_back(rig.Recorder->CloseDevice());
    }
  };
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  // A partly filled buffer, so that the close has data to hand over and the handler runs in the
  // middle of it.
  rig.Driver->Produce(10);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
}

// ---- Failures -------------------------------------------------------------------------------

struct TFailureCase {
  // Becomes the suffix of the test name and the text shown when the case fails.
  const char* Name;
  // Arms the failure and drives the recorder into it, starting from a fresh rig.
  std::function<void(TRig&, TMemoryStream&)> Act;
  // Looks at the state straight after Act, before the checks shared by the cases. It may close the
  // device itself.
  std::function<void(TRig&, TMemoryStream&)> Check;
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Name; }

// The result is not checked, because some failure cases use this with a failure already armed. A
// failed open leaves the pump with little to do.
void StartAndPump(TRig& rig, TMemoryStream& stream) {
  rig.Recorder->StartStreamRecording(&stream, false);
  rig.Pump();
}

class WaveInFailures : public testing::TestWithParam<TFailureCase> {};

TEST_P(WaveInFailures, LeaveTheStateTheTableGives) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  GetParam().Act(rig, stream);
  GetParam().Check(rig, stream);
  // The rig installs an error handler by default, so a failure shows up as at least one OnError
  // and not as an exception.
  EXPECT_GE(rig.Errors, 1);
  // Whatever the failure, the device can still be closed and leaves a valid image.
  if (rig.Recorder->Active()) {
    // Removes failures that were armed but not used up, so that this close is an ordinary one.
    rig.Driver->ClearFailures();
    EXPECT_TRUE(rig.Recorder->StopRecording());
  }
  // Holds for the failed opens too, where both counts are zero.
  EXPECT_EQ(rig.Activations, rig.Deactivations);
  if (!stream.Bytes().empty()) {
    EXPECT_TRUE(ReadWaveImage(stream.Bytes()).Valid);
  }
}

// One entry for each driver call that can fail, at the moment where its failure matters. FailOnce
// makes the next such call return the given code; an optional third argument lets that many calls
// through first.
const TFailureCase kFailureCases[] = {
    {"Query",
     [](TRig& r, TMemoryStream& s) {
       // The query comes before the format is copied and before the real open, so the recorder
       // keeps its old format.
       r.Driver->FailOnce(TCall::Query, WAVERR_BADFORMAT);
       EXPECT_FALSE(r.Recorder->StartStreamRecording(&s, false));
     },
     [](TRig& r, TMemoryStream& s) {
       EXPECT_FALSE(r.Recorder->Active());
       EXPECT_EQ(r.ErrorCodes, (std::vector<MMRESULT>{WAVERR_BADFORMAT}));
       EXPECT_EQ(r.Recorder->WaveFormat().nSamplesPerSec, 0u);  // unchanged
       EXPECT_EQ(s.Bytes().size(), 46u);                        // a header-only image
     }},
    {"Open",
     [](TRig& r, TMemoryStream& s) {
       // By the time the real open fails, the query has succeeded and the format is already
       // stored, in contrast to the case above.
       r.Driver->FailOnce(TCall::Open, MMSYSERR_ALLOCATED);
       EXPECT_FALSE(r.Recorder->StartStreamRecording(&s, false));
     },
     [](TRig& r, TMemoryStream& s) {
       EXPECT_FALSE(r.Recorder->Active());
       EXPECT_EQ(r.Recorder->WaveFormat().nSamplesPerSec, 8000u);  // already copied
       EXPECT_EQ(ReadWaveImage(s.Bytes()).Data.size(), 0u);
     }},
    {"PrepareWhileFilling",
     [](TRig& r, TMemoryStream& s) {
       // Lets the first header through and fails the second. The recorder goes on with the one
       // buffer it has.
       r.Driver->FailOnce(TCall::Prepare, MMSYSERR_NOMEM, 1);
       StartAndPump(r, s);
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_EQ(r.Recorder->HeaderCount(), 1);
       EXPECT_EQ(r.Activations, 1);
       EXPECT_TRUE(r.Driver->Started());
     }},
    {"AddWhileFilling",
     [](TRig& r, TMemoryStream& s) {
       r.Driver->FailOnce(TCall::AddBuffer, MMSYSERR_INVALPARAM, 1);
       StartAndPump(r, s);
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_EQ(r.Recorder->HeaderCount(), 1);  // the fill stops at the failure
       // The header that could not be added was unprepared before it was released.
       EXPECT_EQ(r.LogOnly({"waveInAddBuffer -> ", "waveInUnprepareHeader"}),
                 (TLog{"waveInAddBuffer -> 11", "waveInUnprepareHeader"}));
     }},
    {"StartOnOpen",
     [](TRig& r, TMemoryStream& s) {
       // The device is open when the start fails, so it is kept open and marked as paused.
       // Activation is still raised, and the deactivation at the close will match it.
       r.Driver->FailOnce(TCall::Start, MMSYSERR_ERROR);
       StartAndPump(r, s);
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_TRUE(r.Recorder->Active());
       EXPECT_TRUE(r.Recorder->Paused());
       EXPECT_EQ(r.Activations, 1);
     }},
    {"UnprepareOfReturnedBuffer",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       // Armed after the open, so it hits the first returned buffer. That buffer's data is not
       // written, but the header goes back to the driver and the next buffer is recorded as usual.
       r.Driver->FailOnce(TCall::Unprepare, MMSYSERR_ERROR);
       r.ProduceAndPump(16000);
       r.ProduceAndPump(16000);
     },
     [](TRig& r, TMemoryStream& s) {
       EXPECT_EQ(r.Recorder->HeaderCount(), 2);  // queued again
       // Closing here finishes the image before it is read. The shared check then finds the device
       // inactive and skips its own close.
       r.Recorder->StopRecording();
       // The recording starts at offset 16000 because the first 16000 bytes were in the buffer
       // that could not be unprepared.
       EXPECT_EQ(ReadWaveImage(s.Bytes()).Data, PatternBytes(16000, 16000));
     }},
    {"AddOfReturnedBuffer",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       // The header cannot be given back to the driver, so it is released and the pool goes on
       // with one buffer less.
       r.Driver->FailOnce(TCall::AddBuffer, MMSYSERR_ERROR);
       r.ProduceAndPump(16000);
     },
     [](TRig& r, TMemoryStream&) { EXPECT_EQ(r.Recorder->HeaderCount(), 1); }},
    {"StopAtPause",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       // Paused must not run ahead of the driver: when the stop fails, capture goes on, the flag
       // stays down and OnPause is not raised.
       r.Driver->FailOnce(TCall::Stop, MMSYSERR_ERROR);
       r.Recorder->SetPaused(true);
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_FALSE(r.Recorder->Paused());
       EXPECT_TRUE(r.Driver->Started());
       EXPECT_TRUE(r.LogOnly({"OnPause"}).empty());
     }},
    {"StartAtResume",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       r.Recorder->SetPaused(true);
       // Armed after the pause, so the start made at the open is not affected. The recorder stays
       // paused and can be resumed again later.
       r.Driver->FailOnce(TCall::Start, MMSYSERR_ERROR);
       r.Recorder->SetPaused(false);
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_TRUE(r.Recorder->Paused());
       EXPECT_TRUE(r.LogOnly({"OnResume"}).empty());
     }},
    {"StopAtClose",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       // Stop is the first step of a close. When it fails, nothing has been torn down, so the
       // device goes on capturing and the closing flag is taken back. The shared check then closes
       // it without trouble.
       r.Driver->FailOnce(TCall::Stop, MMSYSERR_ERROR);
       EXPECT_FALSE(r.Recorder->StopRecording());
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_TRUE(r.Recorder->Active());
       EXPECT_FALSE(r.Recorder->FClosing);
       EXPECT_TRUE(r.Driver->Started());
       EXPECT_EQ(r.Deactivations, 0);
     }},
    {"ResetAtClose",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       // The close fails one step later than above: the device stays open but no longer captures.
       // A second close must still work from this state.
       r.Driver->FailOnce(TCall::Reset, MMSYSERR_ERROR);
       EXPECT_FALSE(r.Recorder->StopRecording());
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_TRUE(r.Recorder->Active());
       EXPECT_FALSE(r.Recorder->FClosing);
       EXPECT_FALSE(r.Driver->Started());  // the stop had succeeded
     }},
    {"CloseWithoutBuffers",
     [](TRig& r, TMemoryStream& s) {
       // Without buffers the driver is closed directly by the closing call, so its failure can be
       // returned with the device left open. With buffers the outcome differs, as the next case
       // shows.
       r.Recorder->SetBufferCount(0);
       StartAndPump(r, s);
       r.Driver->FailOnce(TCall::Close, MMSYSERR_ERROR);
       EXPECT_FALSE(r.Recorder->StopRecording());
     },
     [](TRig& r, TMemoryStream&) {
       EXPECT_TRUE(r.Recorder->Active());
       EXPECT_FALSE(r.Recorder->FClosing);
     }},
    {"FinalCloseTimesOut",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       r.Driver->Produce(3000);
       // Here the driver is closed after the last buffer has come back, when the teardown cannot
       // be undone. The failed call is reported, no close notification arrives, and the wait ends
       // in the timeout. The device is then abandoned and treated as closed, with its data already
       // written.
       r.Driver->FailOnce(TCall::Close, MMSYSERR_ERROR);
       EXPECT_FALSE(r.Recorder->StopRecording());
     },
     [](TRig& r, TMemoryStream& s) {
       EXPECT_EQ(r.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR, WAVERR_CLOSETIMEOUT}));
       EXPECT_FALSE(r.Recorder->Active());
       EXPECT_EQ(r.Recorder->HeaderCount(), 0);
       EXPECT_EQ(r.Driver->OpenCount(), 0u);  // abandoned
       EXPECT_EQ(r.Deactivations, 1);
       EXPECT_EQ(ReadWaveImage(s.Bytes()).Data, PatternBytes(0, 3000));  // finished all the same
     }},
    {"SilentClose",
     [](TRig& r, TMemoryStream& s) {
       StartAndPump(r, s);
       r.Driver->Produce(17000);
       // The close call is accepted but its notification does not arrive, so the timeout is the
       // one error reported. The 17000 bytes are one full buffer and 1000 bytes of the next, and
       // both must be written before the device is given up.
       r.Driver->SetSilentClose(true);
       EXPECT_FALSE(r.Recorder->StopRecording());
     },
     [](TRig& r, TMemoryStream& s) {
       EXPECT_EQ(r.ErrorCodes, (std::vector<MMRESULT>{WAVERR_CLOSETIMEOUT}));
       EXPECT_FALSE(r.Recorder->Active());
       EXPECT_EQ(r.LogOnly({"waveInAbandon"}).size(), 1u);
       EXPECT_EQ(ReadWaveImage(s.Bytes()).Data, PatternBytes(0, 17000));
     }},
};

INSTANTIATE_TEST_SUITE_P(Calls, WaveInFailures, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Covers a rig without an error handler, where a failure in a direct call is thrown to the caller
// with the driver's own text.
TEST(WaveInFailuresWithoutHandler, RaiseTheDriverTextToTheCaller) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig(false);
  rig.Driver->FailOnce(TCall::Open, MMSYSERR_ALLOCATED);
  try {
    rig.Recorder->StartStreamRecording(&stream, false);
    ADD_FAILURE() << "no exception";
  } catch (const EWaveAudioSysError& e) {
    EXPECT_STREQ(e.what(), "The audio input device is in use.");
  }
  EXPECT_FALSE(rig.Recorder->Active());
  // The image has been finished before the exception leaves the call.
  EXPECT_EQ(stream.Bytes().size(), 46u);

  // The same recorder and stream are used again, so this also shows that a failed open does not
  // block the next one.
  StartAndPump(rig, stream);
  rig.Driver->FailOnce(TCall::Reset, MMSYSERR_ERROR);
  EXPECT_THROW(rig.Recorder->StopRecording(), EWaveAudioSysError);
  // If the flag stayed up after the exception, the close on the next line would return false
  // without doing anything.
  EXPECT_FALSE(rig.Recorder->FClosing);
  EXPECT_TRUE(rig.Recorder->StopRecording());
}

// A failure inside a notification has no caller to throw to, so it goes to the application hook.
// The inner block ends the recorder's life before the hook is removed and its captured vector
// checked.
TEST(WaveInFailuresWithoutHandler, FailuresInsideNotificationsReachTheHook) {
  std::vector<std::string> hooked;
  SetApplicationExceptionHandler(
      [&](TObject*, const std::exception& e) { hooked.push_back(e.what()); });
  {
    TMemoryStream stream;  // outlives the recorder
    TRig rig(false);
    // The start runs while the open notification is handled. Without an error handler the failure
    // is raised on the spot, which skips both the paused mark and OnActivate.
    rig.Driver->FailOnce(TCall::Start, MMSYSERR_NOTENABLED);
    StartAndPump(rig, stream);
    EXPECT_FALSE(rig.Recorder->Paused());  // the failed start raised before marking
    EXPECT_EQ(rig.Activations, 0);
    rig.Driver->FailOnce(TCall::Prepare, MMSYSERR_NOMEM);
    rig.Recorder->SetBufferCount(3);  // the fill's failure is not swallowed
    // The third header could not be prepared and was released, so the two that were already queued
    // remain.
    EXPECT_EQ(rig.Recorder->HeaderCount(), 2);
  }
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(hooked, (std::vector<std::string>{"The audio driver failed to start.",
                                              "Not enough memory for the audio buffers."}));
}

// ---- Driver errors during capture -----------------------------------------------------------

TEST(WaveInDriverErrors, EndedCaptureClosesTheDeviceWithEveryByte) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  StartAndPump(rig, stream);
  // The first 16000 bytes are handled and the buffer queued again; the other 4000 sit in the
  // second buffer when capture ends and must still reach the stream.
  rig.ProduceAndPump(20000);
  rig.Driver->EndCapture(WAVERR_DEVICELOST);
  rig.Pump();
  EXPECT_FALSE(rig.Recorder->Active());
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{WAVERR_DEVICELOST}));
  EXPECT_EQ(rig.Deactivations, 1);
  EXPECT_EQ(rig.Recorder->HeaderCount(), 0);
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 20000));
}

TEST(WaveInDriverErrors, BuffersHandledBeforeTheErrorAreNotLostEither) {
  TMemoryStream stream;
  TRig rig;
  StartAndPump(rig, stream);
  rig.Driver->Produce(20000);  // one full buffer waits to be handled when capture ends
  // Called before the pump, so the full buffer is handled when the capture has already ended.
  rig.Driver->EndCapture(WAVERR_DEVICELOST);
  rig.Pump();
  EXPECT_FALSE(rig.Recorder->Active());
  // The waiting buffer could not be queued again on the ended capture: that is reported too.
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{WAVERR_DEVICELOST, WAVERR_DEVICELOST}));
  EXPECT_EQ(rig.Deactivations, 1);
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 20000));
}

TEST(WaveInDriverErrors, EndedCaptureWithoutBuffersClosesAtOnce) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  // With no buffers there is no returning one to wait for, so the close has to be started by the
  // error report itself.
  rig.Recorder->SetBufferCount(0);
  StartAndPump(rig, stream);
  rig.Driver->EndCapture(WAVERR_DEVICELOST);
  rig.Pump();
  EXPECT_FALSE(rig.Recorder->Active());
  EXPECT_EQ(rig.Deactivations, 1);
}

// Each stretch the driver could not record is reported with its length and its place in the
// recording; a driver's bare report of lost audio, which has neither, once per recording.
TEST(WaveInDriverErrors, LostStretchesAreReportedWithLengthAndPlace) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  // The second pass uses the same recorder and expects the same numbers, so the lost total, the
  // place and the once-only mark of the bare report must start afresh with a recording.
  for (int recording = 0; recording < 2; ++recording) {
    StartAndPump(rig, stream);
    rig.ErrorCodes.clear();
    // 2 s in the two buffers of 1 s, then 0.5 s with no buffer queued: told once audio is
    // captured again.
    rig.Driver->Produce(40000);
    rig.Pump();
    EXPECT_TRUE(rig.ErrorCodes.empty());
    // The pump has queued the buffers again, so this audio is captured and ends the lost stretch,
    // which makes the driver tell it.
    rig.ProduceAndPump(16000);
    ASSERT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{WAVERR_DATALOST}));
    EXPECT_EQ(rig.Recorder->LastLostAudio().Ms, 500u);
    EXPECT_EQ(rig.Recorder->LastLostAudio().AtMs, 2000u);
    // A second stretch of 0.25 s, at 3 s, told at the stop.
    rig.Driver->Produce(16000 + 16000 + 4000);
    rig.Driver->PostError(WAVERR_DATALOST, false);
    // The repeated bare report adds no error code. The three codes are the first stretch, one bare
    // report and the second stretch.
    rig.Driver->PostError(WAVERR_DATALOST, false);
    rig.Pump();
    ASSERT_TRUE(rig.Recorder->StopRecording());
    EXPECT_EQ(rig.ErrorCodes,
              (std::vector<MMRESULT>{WAVERR_DATALOST, WAVERR_DATALOST, WAVERR_DATALOST}));
    EXPECT_EQ(rig.Recorder->LastLostAudio().Ms, 250u);
    EXPECT_EQ(rig.Recorder->LastLostAudio().AtMs, 5000u);
    // The sum of the two measured stretches, 500 + 250; the bare report has no length to add.
    EXPECT_EQ(rig.Recorder->LostAudioMs(), 750u);
    EXPECT_FALSE(rig.Recorder->Active());
  }
}

// ---- Queries --------------------------------------------------------------------------------

TEST(WaveInQueries, PositionFollowsTheDriverAnswer) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  EXPECT_EQ(rig.Recorder->Position(), 0u);  // closed
  StartAndPump(rig, stream);
  rig.ProduceAndPump(24000);
  // A driver may answer in another unit than the one asked for, so the recorder has to go by the
  // type in the answer. 24000 bytes are 1500 ms; the SMPTE answer drops to 1000 because its frames
  // are not counted, and ticks cannot be converted.
  const std::pair<uint32_t, uint32_t> answers[] = {{TIME_MS, 1500},
                                                   {TIME_BYTES, 1500},
                                                   {TIME_SAMPLES, 1500},
                                                   {TIME_SMPTE, 1000},
                                                   {TIME_TICKS, 0}};
  for (auto [type, ms] : answers) {
    rig.Driver->SetPositionType(type);
    EXPECT_EQ(rig.Recorder->Position(), ms) << "time type " << type;
  }
  // A failed query reads like a closed device, position 0, and raises no error event.
  rig.Driver->FailOnce(TCall::GetPosition, MMSYSERR_ERROR);
  EXPECT_EQ(rig.Recorder->Position(), 0u);
  EXPECT_EQ(rig.Errors, 0);  // not reported
  rig.Recorder->StopRecording();
}

TEST(WaveInQueries, DeviceFormatsAndName) {
  TRig rig;
  // The two named flags stand for 11025 Hz mono 8-bit and 44100 Hz stereo 16-bit. The bits in
  // 0xF000 account for the four 8000 Hz formats in the expected set.
  rig.Driver->SetCapsFormats(WAVE_FORMAT_1M08 | WAVE_FORMAT_4S16 | 0xF000);
  TPCMFormatSet formats = rig.Recorder->QueryDeviceFormats();
  TPCMFormatSet expected;
  for (TPCMFormat f : {Mono8Bit8000Hz, Stereo8bit8000Hz, Mono16bit8000Hz, Stereo16bit8000Hz,
                       Mono8bit11025Hz, Stereo16bit44100Hz}) {
    expected.Include(f);
  }
  EXPECT_EQ(formats, expected);
  EXPECT_EQ(rig.Recorder->QueryDeviceName(), "Simulated input");
  // Unlike FailOnce this lasts, so both queries below meet the failure. They return empty results
  // and do not throw.
  rig.Driver->FailFrom(TCall::GetDevCaps, MMSYSERR_NODRIVER);
  EXPECT_TRUE(rig.Recorder->QueryDeviceFormats().Empty());
  EXPECT_EQ(rig.Recorder->QueryDeviceName(), "");
  EXPECT_EQ(rig.Recorder->QueryErrorText(0x7777), "");
}

TEST(WaveInQueries, FormatSupportAsksWithoutReporting) {
  TRig rig;
  // Turns down 48000 Hz, so one of the stereo formats is refused by the driver, while nonePCM has
  // no format to ask about.
  rig.Driver->SetFormatFilter([](const WAVEFORMATEX& f) { return f.nSamplesPerSec != 48000; });
  EXPECT_TRUE(rig.Recorder->IsPCMFormatSupported(Stereo16bit44100Hz));
  EXPECT_FALSE(rig.Recorder->IsPCMFormatSupported(Stereo16bit48000Hz));
  EXPECT_FALSE(rig.Recorder->IsPCMFormatSupported(nonePCM));
  EXPECT_EQ(rig.Errors, 0);
  // Support is found out with a query, so no device is left open.
  EXPECT_EQ(rig.Driver->OpenCount(), 0u);
}

// ---- Blocks kept by the data handling -------------------------------------------------------

class TKeepingDevice : public TWaveAudioIn {
 public:
  using TWaveAudioIn::FHeaders;
  // BeginDestruction has to run here and not in the base destructor: by then the override below
  // would no longer be called, and blocks handed over late would miss Kept. Freeing comes last,
  // when no more blocks can be added.
  ~TKeepingDevice() override {
    BeginDestruction();
    for (void* block : Kept) std::free(block);
  }
  // Owns the blocks taken over from the device.
  std::vector<void*> Kept;

 protected:
  void HandleCapturedData(void* Data, uint32_t, bool& FreeIt) override {
    Kept.push_back(Data);
    // Tells the device that the block now belongs to the keeper, so it must neither free nor
    // refill it.
    FreeIt = false;
  }
};

TEST(WaveInBlocks, KeptBlocksStayTheKeepersAndHeadersGetNewOnes) {
  auto driver = std::make_shared<TSimulatedWaveInDriver>();
  TKeepingDevice device;
  device.SetDriver(driver);
  device.SetActive(true);
  // Handles the open notification, which allocates the headers read on the next line.
  device.CallbackQueue().DispatchPending();
  char* first = device.FHeaders[0]->lpData;
  driver->Produce(16000);
  device.CallbackQueue().DispatchPending();
  ASSERT_EQ(device.Kept.size(), 1u);
  EXPECT_EQ(device.Kept[0], first);
  // A header that still pointed to the kept block would let the driver overwrite data the keeper
  // owns.
  for (PWaveHdr h : device.FHeaders) EXPECT_NE(h->lpData, first);
  device.SetActive(false);
  EXPECT_EQ(device.FHeaders.size(), 0u);
}

TEST(WaveInBlocks, ExternalBuffersAreQueuedAndOwnedOnesFreed) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  // With no buffers of its own, the recorder captures into just the ones queued here.
  rig.Recorder->SetBufferCount(0);
  StartAndPump(rig, stream);
  // Refused, since there is neither a block nor a size to allocate one from.
  EXPECT_FALSE(rig.Recorder->QueueExternalBuffer(nullptr, 0, true));
  // The last argument hands the block over to the device, so the test does not free it.
  EXPECT_TRUE(rig.Recorder->QueueExternalBuffer(std::malloc(1000), 1000, true));
  // Without a block but with a size, the device allocates one itself.
  EXPECT_TRUE(rig.Recorder->QueueExternalBuffer(nullptr, 500, false));
  // Fills both buffers exactly, 1000 + 500 bytes, in the order they were queued.
  rig.ProduceAndPump(1500);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 1500));
}

// ---- Destruction ----------------------------------------------------------------------------

TEST(WaveInDestruction, ClosingOnDestructionHandsTheDataOnSilently) {
  TempFolder dir;
  const std::string path = dir.File("destroyed.wav");
  TRig rig;
  ASSERT_TRUE(rig.Recorder->StartFileRecording(path));
  rig.Pump();
  rig.Driver->Produce(20000);
  rig.Driver->ClearLog();
  // The device is still open, with one full and one partly filled buffer not yet handled. The
  // destructor has to close it, write the 20000 bytes and finish the file, but raise no more level
  // or deactivation events.
  rig.Recorder.reset();
  EXPECT_EQ(rig.Activations, 1);
  // Stays behind the activation count, because the recorder's handlers are not called during
  // destruction.
  EXPECT_EQ(rig.Deactivations, 0);
  EXPECT_TRUE(rig.LogOnly({"OnLevel", "OnDeactivate"}).empty());
  EXPECT_EQ(rig.LogOnly({"MM_WIM_CLOSE"}).size(), 1u);
  EXPECT_EQ(ReadWaveImage(ReadFileBytes(path)).Data, PatternBytes(0, 20000));
}

TEST(WaveInDestruction, AHungDriverDoesNotHangDestruction) {
  TMemoryStream stream;  // outlives the recorder
  // There is no error handler, so the timeout has to go to the hook. An exception leaving a
  // destructor would end the program.
  TRig rig(false);
  std::vector<std::string> hooked;
  SetApplicationExceptionHandler(
      [&](TObject*, const std::exception& e) { hooked.push_back(e.what()); });
  StartAndPump(rig, stream);
  rig.Driver->Produce(100);
  rig.Driver->SetSilentClose(true);
  // Returns after the timeout even though the close notification does not come; the open count
  // below shows that the device was abandoned.
  rig.Recorder.reset();
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(hooked, (std::vector<std::string>{"The audio input device did not close in time."}));
  EXPECT_EQ(rig.Driver->OpenCount(), 0u);
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 100));
}

TEST(WaveInDestruction, OwnerFreesItsDevices) {
  auto* owner = new TComponent();
  auto driver = std::make_shared<TSimulatedWaveInDriver>();
  // The owner deletes this recorder, so the test must not do so itself.
  auto* recorder = new TStockAudioRecorder(owner);
  recorder->SetDriver(driver);
  // Declared after the owner, yet still alive when the owner is deleted below, which is when the
  // recorder finishes the image.
  TMemoryStream stream;
  ASSERT_TRUE(recorder->StartStreamRecording(&stream, false));
  EXPECT_EQ(owner->ComponentCount(), 1u);
  delete owner;  // deletes the recorder, which closes its device first
  EXPECT_EQ(driver->OpenCount(), 0u);
  // The open notification was not pumped, so no audio was taken in, but the image still gets its
  // complete header.
  EXPECT_EQ(stream.Bytes().size(), 46u);
}

}  // namespace
