// SPDX-License-Identifier: GPL-3.0-or-later
// The stock recorder: the WAV image on files and streams, its ownership of streams, failures of
// the stream and the device, the image size limit, and the storage reference.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "CaptureTestKit.h"

namespace {

TEST(Recorder, StopRightAfterStartLeavesAValidEmptyFile) {
  TempFolder dir;
  const std::string path = dir.File("empty.wav");
  TRig rig;
  ASSERT_TRUE(rig.Recorder->StartFileRecording(path));
  rig.Pump();
  ASSERT_TRUE(rig.Recorder->StopRecording());
  const auto bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 46u);
  WaveImage image = ReadWaveImage(bytes);
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.RiffSize, 38u);
  EXPECT_EQ(image.FmtSize, 18u);
  EXPECT_EQ(image.Format.nSamplesPerSec, 8000u);
  EXPECT_EQ(image.Format.wBitsPerSample, 16);
  EXPECT_EQ(CheckWithPythonWave({path}, {0}), "");
}

TEST(Recorder, FileIsCompleteAndClosedWhenStopReturns) {
  TempFolder dir;
  const std::string path = dir.File("take.wav");
  {
    FILE* old = fopen(path.c_str(), "wb");
    std::vector<char> junk(100000, 'x');
    fwrite(junk.data(), 1, junk.size(), old);
    fclose(old);
  }
  TRig rig;
  rig.Recorder->SetPCMFormat(Mono8bit11025Hz);
  ASSERT_TRUE(rig.Recorder->StartFileRecording(path));  // replaces the old content
  rig.Pump();
  rig.ProduceAndPump(11025);
  rig.Driver->Produce(334);  // a partly filled last buffer, making the count odd
  ASSERT_TRUE(rig.Recorder->StopRecording());
  // Closed: it can be renamed away at once, and nothing writes to it any more.
  ASSERT_EQ(rename(path.c_str(), dir.File("kept.wav").c_str()), 0);
  const auto bytes = ReadFileBytes(dir.File("kept.wav"));
  EXPECT_EQ(bytes.size(), 46u + 11359 + 1);  // one pad byte
  WaveImage image = ReadWaveImage(bytes);
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.Data, PatternBytes(0, 11359));  // the last buffer unpadded
  EXPECT_EQ(CheckWithPythonWave({dir.File("kept.wav")}, {11359}), "");
}

TEST(Recorder, StartWhileRecordingFinishesTheRunningFileFirst) {
  TempFolder dir;
  TRig rig;
  std::vector<size_t> firstSizeAtDeactivate;
  rig.Recorder->OnDeactivate = [&](TObject*) {
    ++rig.Deactivations;
    firstSizeAtDeactivate.push_back(ReadFileBytes(dir.File("a.wav")).size());
  };
  ASSERT_TRUE(rig.Recorder->StartFileRecording(dir.File("a.wav")));
  rig.Pump();
  rig.Driver->Produce(5000);
  ASSERT_TRUE(rig.Recorder->StartFileRecording(dir.File("b.wav")));
  // The first file was finished and closed before the new device opened.
  EXPECT_EQ(firstSizeAtDeactivate, (std::vector<size_t>{46 + 5000}));
  rig.Pump();
  rig.ProduceAndPump(700);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(ReadWaveImage(ReadFileBytes(dir.File("a.wav"))).Data, PatternBytes(0, 5000));
  EXPECT_EQ(ReadWaveImage(ReadFileBytes(dir.File("b.wav"))).Data, PatternBytes(0, 700));
  EXPECT_EQ(rig.Activations, 2);
  EXPECT_EQ(rig.Deactivations, 2);
}

TEST(Recorder, UncreatableFileThrowsAndTheRunningRecordingGoesOn) {
  TempFolder dir;
  TRig rig;
  ASSERT_TRUE(rig.Recorder->StartFileRecording(dir.File("a.wav")));
  rig.Pump();
  EXPECT_THROW(rig.Recorder->StartFileRecording(dir.File("missing/b.wav")), EFCreateError);
  EXPECT_TRUE(rig.Recorder->Active());
  rig.ProduceAndPump(4000);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(ReadWaveImage(ReadFileBytes(dir.File("a.wav"))).Data, PatternBytes(0, 4000));
}

TEST(Recorder, StreamNotOwnedStaysAliveWithTheWholeImage) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  const char old[] = "old content that must go away entirely, even past the new image's end";
  stream.Write(old, sizeof old);
  stream.Write(old, sizeof old);
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  rig.ProduceAndPump(100);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  WaveImage image = ReadWaveImage(stream.Bytes());
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.Data, PatternBytes(0, 100));
}

// Counts its own deletion, to tell whether the recorder freed it.
class TWatchedStream : public TMemoryStream {
 public:
  explicit TWatchedStream(int& deleted) : FDeleted(deleted) {}
  ~TWatchedStream() override { ++FDeleted; }

 private:
  int& FDeleted;
};

TEST(Recorder, OwnedStreamIsFreedOnStopAndOnFailedStart) {
  TRig rig;
  int deleted = 0;
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(new TWatchedStream(deleted), true));
  rig.Pump();
  EXPECT_EQ(deleted, 0);
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(deleted, 1);
  rig.Driver->FailOnce(TCall::Open, MMSYSERR_ALLOCATED);
  EXPECT_FALSE(rig.Recorder->StartStreamRecording(new TWatchedStream(deleted), true));
  EXPECT_EQ(deleted, 2);
}

TEST(Recorder, RefusedFormatLeavesAHeaderOnlyFile) {
  TempFolder dir;
  TRig rig;
  rig.Driver->SetFormatFilter([](const WAVEFORMATEX& f) { return f.nChannels == 1; });
  rig.Recorder->SetPCMFormat(Stereo16bit44100Hz);
  EXPECT_FALSE(rig.Recorder->StartFileRecording(dir.File("refused.wav")));
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{WAVERR_BADFORMAT}));
  const auto bytes = ReadFileBytes(dir.File("refused.wav"));
  EXPECT_EQ(bytes.size(), 46u);
  WaveImage image = ReadWaveImage(bytes);
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.Format.nChannels, 2);
}

TEST(Recorder, RefusedFormatWithoutHandlerThrowsAndStillFinishesTheFile) {
  TempFolder dir;
  TRig rig(false);
  int deleted = 0;
  rig.Driver->FailOnce(TCall::Query, WAVERR_BADFORMAT);
  EXPECT_THROW(rig.Recorder->StartStreamRecording(new TWatchedStream(deleted), true),
               EWaveAudioSysError);
  EXPECT_EQ(deleted, 1);
  rig.Driver->FailOnce(TCall::Query, WAVERR_BADFORMAT);
  EXPECT_THROW(rig.Recorder->StartFileRecording(dir.File("x.wav")), EWaveAudioSysError);
  EXPECT_EQ(ReadFileBytes(dir.File("x.wav")).size(), 46u);
}

TEST(Recorder, NoFormatMeansNoOpenAndNoImage) {
  TMemoryStream stream;  // outlives the recorder
  TRig rig;
  rig.Recorder->SetPCMFormat(nonePCM);
  EXPECT_FALSE(rig.Recorder->StartStreamRecording(&stream, false));
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{WAVERR_BADFORMAT}));
  EXPECT_TRUE(stream.Bytes().empty());
  EXPECT_EQ(rig.Driver->OpenCount(), 0u);
}

// A stream that refuses every write after the first Limit bytes.
class TFullStream : public TMemoryStream {
 public:
  explicit TFullStream(int64_t limit) : FLimit(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, FLimit - Position());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t FLimit;
};

struct FailedAppendRow {
  const char* name;
  bool withOnError;  // without it the report reaches the application's exception hook
  bool atStop;       // the failing append is the last buffer, given back by StopRecording
  std::vector<std::string> log;
};

void PrintTo(const FailedAppendRow& r, std::ostream* os) { *os << r.name; }

class FailedAppend : public testing::TestWithParam<FailedAppendRow> {};

// The stream fills in the middle of a 16-bit sample. The failure is reported once, nothing more
// is appended, the device closes by itself (or the stop goes on), and the finished image holds
// every whole sample that reached the stream.
TEST_P(FailedAppend, IsReportedOnceAndEndsTheRecordingWithWholeBlocks) {
  const FailedAppendRow& row = GetParam();
  TFullStream stream(46 + 20001);
  TRig rig(row.withOnError);
  std::vector<std::string> hooked;
  SetApplicationExceptionHandler(
      [&](TObject*, const std::exception& E) { hooked.push_back(E.what()); });
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  rig.ProduceAndPump(16000);
  if (row.atStop) {
    rig.Driver->Produce(5000);  // still in the device when the stop comes
    EXPECT_TRUE(rig.Recorder->StopRecording());
  } else {
    rig.ProduceAndPump(16000);
  }
  SetApplicationExceptionHandler(nullptr);

  EXPECT_FALSE(rig.Recorder->Active());
  EXPECT_EQ(rig.Errors + hooked.size(), 1u);
  EXPECT_EQ(rig.Deactivations, 1);
  EXPECT_EQ(rig.LogOnly({"waveInStop", "waveInReset", "waveInClose", "OnError", "OnDeactivate"}),
            row.log);
  EXPECT_TRUE(rig.Recorder->WriteFailed());
  EXPECT_EQ(rig.Recorder->LastWriteError(), 0);  // a memory stream gives no reason
  WaveImage image = ReadWaveImage(stream.Bytes());
  ASSERT_TRUE(image.Valid) << image.Problem;
  EXPECT_EQ(image.Data, PatternBytes(0, 20000));

  // Closed: nothing more is captured, appended or reported.
  rig.ProduceAndPump(16000);
  EXPECT_EQ(stream.Bytes().size(), 46u + 20000);
  EXPECT_EQ(rig.Errors + hooked.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, FailedAppend,
    testing::Values(
        // No stop: the queued buffer is taken back and the device closes after it.
        FailedAppendRow{"WhileCapturing",
                        true,
                        false,
                        {"waveInReset", "OnError 1", "waveInClose", "OnDeactivate"}},
        FailedAppendRow{"WhileCapturingWithoutOnError",
                        false,
                        false,
                        {"waveInReset", "waveInClose", "OnDeactivate"}},
        FailedAppendRow{"AtStop",
                        true,
                        true,
                        {"waveInStop", "waveInReset", "OnError 1", "waveInClose", "OnDeactivate"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver will not give the buffers back: the device cannot close by itself, so capture goes
// on (both failures are reported), nothing more is appended, and the user's stop still works.
TEST(Recorder, FailedAppendWhoseBuffersCannotBeTakenBackLeavesTheStopToTheUser) {
  TFullStream stream(46 + 20001);
  TRig rig;
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  rig.ProduceAndPump(16000);
  rig.Driver->FailOnce(TCall::Reset, MMSYSERR_NOMEM);
  rig.ProduceAndPump(16000);
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR, MMSYSERR_NOMEM}));
  EXPECT_TRUE(rig.Recorder->Active());
  rig.ProduceAndPump(16000);
  EXPECT_EQ(stream.Bytes().size(), 46u + 20000);

  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(rig.ErrorCodes.size(), 2u);
  EXPECT_EQ(rig.Deactivations, 1);
  EXPECT_EQ(ReadWaveImage(stream.Bytes()).Data, PatternBytes(0, 20000));
}

// Refuses every write and counts its own deletion.
class TRefusingStream : public TWatchedStream {
 public:
  using TWatchedStream::TWatchedStream;
  int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(Recorder, WithoutAHeaderTheFirstBufferEndsTheRecordingAndTheOwnedStreamIsFreed) {
  TRig rig;
  int deleted = 0;
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(new TRefusingStream(deleted), true));
  rig.Pump();
  EXPECT_TRUE(rig.Recorder->Active());
  rig.ProduceAndPump(2 * 16000);
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR}));
  EXPECT_FALSE(rig.Recorder->Active());
  EXPECT_EQ(rig.Deactivations, 1);
  EXPECT_EQ(deleted, 1);
}

// Once HeaderLocked is set, takes samples but refuses to have the header rewritten.
class TAppendOnlyStream : public TMemoryStream {
 public:
  bool HeaderLocked = false;
  int64_t Write(const void* buffer, int64_t count) override {
    if (HeaderLocked && Position() < 46) return 0;
    return TMemoryStream::Write(buffer, count);
  }
};

TEST(Recorder, AFinishThatCannotWriteTheSizesIsReported) {
  TAppendOnlyStream stream;
  TRig rig;
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  rig.ProduceAndPump(16000);
  stream.HeaderLocked = true;
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(rig.LogOnly({"OnError", "OnDeactivate"}),
            (std::vector<std::string>{"OnError 1", "OnDeactivate"}));
}

// Stores nothing but the first bytes (the header) and tracks its size: a 4 GiB image without
// 4 GiB of memory or disk.
class TSparseStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    for (int64_t i = 0; i < count && FPosition + i < int64_t(sizeof FHead); ++i) {
      FHead[FPosition + i] = static_cast<const uint8_t*>(buffer)[i];
    }
    FPosition += count;
    FSize = std::max(FSize, FPosition);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPosition = (origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize) + offset;
    return FPosition;
  }
  void SetSize(int64_t size) override { FSize = size; }
  uint32_t HeadU32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, FHead + at, 4);
    return v;
  }
  int64_t FSize = 0;

 private:
  uint8_t FHead[64] = {};
  int64_t FPosition = 0;
};

TEST(Recorder, ImageLimitIsReportedOnceAndTheFileStaysValid) {
  TSparseStream stream;
  TRig rig;
  rig.Driver->SetContent([](uint64_t, uint8_t*, size_t) {});  // contents do not matter here
  rig.Recorder->OnLevel = nullptr;
  rig.Recorder->SetPCMFormat(Stereo16bit48000Hz);
  rig.Recorder->SetBufferLength(20000);  // 3,840,000 bytes a buffer
  ASSERT_TRUE(rig.Recorder->StartStreamRecording(&stream, false));
  rig.Pump();
  rig.Driver->SetLogging(false);
  const uint64_t buffers = 0x100000000ull / 3840000 + 3;
  for (uint64_t i = 0; i < buffers; ++i) rig.ProduceAndPump(3840000);
  EXPECT_TRUE(rig.Recorder->Active());  // the device keeps running
  EXPECT_EQ(rig.ErrorCodes, (std::vector<MMRESULT>{MMSYSERR_ERROR}));
  ASSERT_TRUE(rig.Recorder->StopRecording());
  EXPECT_EQ(rig.ErrorCodes.size(), 1u);
  // Every size field agrees with the length, within the 32-bit sizes.
  const uint32_t dataSize = stream.HeadU32(42);
  EXPECT_EQ(stream.FSize, 46 + int64_t{dataSize});
  EXPECT_EQ(stream.HeadU32(4), 38 + dataSize);
  EXPECT_EQ(dataSize % 4, 0u);
  EXPECT_GT(uint64_t{dataSize}, 0xFFFFFFFFull - 3840000);
}

TEST(Recorder, StockIsWatchedAndDroppedWhenTheStorageGoes) {
  TRig rig;
  auto* storage = new TCustomWaveStorage();
  rig.Recorder->SetStock(storage);
  rig.Recorder->SetStock(storage);
  EXPECT_EQ(rig.Recorder->Stock(), storage);
  delete storage;
  EXPECT_EQ(rig.Recorder->Stock(), nullptr);

  // Going first, the recorder leaves nothing behind in the storage.
  TCustomWaveStorage kept;
  {
    TStockAudioRecorder other;
    other.SetStock(&kept);
  }
  TCustomWaveStorage replacement;
  rig.Recorder->SetStock(&kept);
  rig.Recorder->SetStock(&replacement);
  EXPECT_EQ(rig.Recorder->Stock(), &replacement);
}

}  // namespace
