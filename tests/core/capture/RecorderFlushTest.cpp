// SPDX-License-Identifier: GPL-3.0-or-later
// The stock recorder brings a file's audio to the disk as it goes: a flush follows every append
// within the flush interval, the finished image is flushed before the stop returns, memory
// streams are never flushed, and a flush that fails is a failure the user hears of.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "CaptureTestKit.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the system's flush: records the file's size at each call and answers `Result`.
struct TFlushLog {
  std::string Path;
  std::atomic<int> Result{0};
  std::mutex Lock;
  std::vector<uintmax_t> Sizes;

  TDataFlusher::TSync Sync() {
    return [this](int) {
      std::lock_guard<std::mutex> lock(Lock);
      Sizes.push_back(Path.empty() ? 0 : std::filesystem::file_size(Path));
      return Result.load();
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(Lock);
    return Sizes.size();
  }
  uintmax_t Last() {
    std::lock_guard<std::mutex> lock(Lock);
    return Sizes.empty() ? 0 : Sizes.back();
  }
};

// 16-bit mono at 8000 Hz: one buffer of the default second is 16000 bytes.
constexpr uint64_t kBuffer = 16000;

TEST(RecorderFlush, EveryAppendReachesTheDiskWithinAnIntervalAndTheFinishedFileBeforeTheStop) {
  TempFolder dir;
  TFlushLog flushes;
  flushes.Path = dir.File("take.wav");
  TRig rig;
  rig.Recorder->SetFlushInterval(20ms);
  rig.Recorder->SetDataSync(flushes.Sync());
  ASSERT_TRUE(rig.Recorder->StartFileRecording(flushes.Path));
  rig.Pump();
  for (uint64_t appended = 1; appended <= 3; ++appended) {
    rig.ProduceAndPump(kBuffer);
    // The flush that follows sees the append and the header that describes it.
    ASSERT_TRUE(WaitUntil([&] { return flushes.Last() == 46 + appended * kBuffer; }))
        << "after append " << appended << " the last flush saw " << flushes.Last() << " bytes";
  }
  rig.Driver->Produce(100);  // still in the device when the stop comes
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(flushes.Last(), 46 + 3 * kBuffer + 100);
  const size_t afterStop = flushes.Count();
  // Nothing flushes a file that is closed.
  rig.ProduceAndPump(kBuffer);
  EXPECT_EQ(flushes.Count(), afterStop);
  EXPECT_EQ(rig.Errors, 0);
}

TEST(RecorderFlush, MemoryStreamsAndAZeroIntervalAreNeverFlushed) {
  TempFolder dir;
  TFlushLog flushes;
  TRig rig;
  rig.Recorder->SetDataSync(flushes.Sync());
  TMemoryStream stream;
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  rig.ProduceAndPump(kBuffer);
  ASSERT_TRUE(rig.Recorder->StopRecording());

  rig.Recorder->SetFlushInterval(0ms);
  ASSERT_TRUE(rig.Recorder->StartFileRecording(dir.File("unflushed.wav")));
  rig.Pump();
  rig.ProduceAndPump(kBuffer);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(flushes.Count(), 0u);
  EXPECT_EQ(rig.Errors, 0);
}

// A flush that fails (the disk gave an I/O error) ends the recording as a failed append does,
// with the system's reason, and the file keeps what was appended.
TEST(RecorderFlush, AFailedFlushEndsTheRecordingWithItsReason) {
  TempFolder dir;
  TFlushLog flushes;
  flushes.Path = dir.File("take.wav");
  flushes.Result = EIO;
  TRig rig;
  rig.Recorder->SetFlushInterval(20ms);
  rig.Recorder->SetDataSync(flushes.Sync());
  ASSERT_TRUE(rig.Recorder->StartFileRecording(flushes.Path));
  rig.Pump();
  rig.ProduceAndPump(kBuffer);
  ASSERT_TRUE(WaitUntil([&] { return flushes.Count() >= 1; }));
  // The flusher keeps the failure a moment after the flush has returned: the first append that
  // finds it kept ends the recording, and what it appended stays in the file.
  uint64_t appends = 1;
  ASSERT_TRUE(WaitUntil([&] {
    rig.ProduceAndPump(kBuffer);
    ++appends;
    return !rig.Recorder->Active();
  }));
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR}));
  EXPECT_EQ(rig.Deactivations, 1);
  EXPECT_TRUE(rig.Recorder->WriteFailed());
  EXPECT_EQ(rig.Recorder->LastWriteError(), EIO);
  WaveImage image = ReadWaveImage(ReadFileBytes(flushes.Path));
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.Data, PatternBytes(0, appends * kBuffer));
}

TEST(RecorderFlush, AFailedLastFlushIsReportedAtTheStop) {
  TempFolder dir;
  TFlushLog flushes;
  flushes.Path = dir.File("take.wav");
  TRig rig;
  rig.Recorder->SetFlushInterval(1h);  // only the last flush
  rig.Recorder->SetDataSync(flushes.Sync());
  ASSERT_TRUE(rig.Recorder->StartFileRecording(flushes.Path));
  rig.Pump();
  rig.ProduceAndPump(kBuffer);
  flushes.Result = EIO;
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(flushes.Count(), 1u);
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR}));
}

}  // namespace
