// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder on a disk that fills up (a file size limit stands for its end).
#include <gtest/gtest.h>

#include <cerrno>

#include "../wave/FileSizeLimit.h"
#include "CaptureTestKit.h"

namespace {

TEST(Recorder, FailedAppendToAFileGivesTheSystemsReasonAndLeavesAReadableFile) {
  TempFolder dir;
  const std::string path = dir.File("full.wav");
  TRig rig;
  rig.Recorder->SetPCMFormat(Stereo16bit8000Hz);  // 32000-byte buffers of 4-byte frames
  ASSERT_TRUE(rig.Recorder->StartFileRecording(path));
  rig.Pump();
  {
    TFileSizeLimit limit(46 + 40003);
    rig.ProduceAndPump(32000);
    rig.ProduceAndPump(32000);
  }
  EXPECT_FALSE(rig.Recorder->Active());
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR}));
  EXPECT_EQ(rig.Recorder->LastWriteError(), EFBIG);
  EXPECT_EQ(ReadWaveImage(ReadFileBytes(path)).Data, PatternBytes(0, 40000));
  EXPECT_EQ(CheckWithPythonWave({path}, {10000}), "");

  // The next recording starts afresh.
  ASSERT_TRUE(rig.Recorder->StartFileRecording(dir.File("next.wav")));
  EXPECT_FALSE(rig.Recorder->WriteFailed());
  EXPECT_EQ(rig.Recorder->LastWriteError(), 0);
  rig.Pump();
  rig.ProduceAndPump(32000);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(ReadWaveImage(ReadFileBytes(dir.File("next.wav"))).Data, PatternBytes(0, 32000));
}

}  // namespace
