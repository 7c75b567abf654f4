// SPDX-License-Identifier: GPL-3.0-or-later
#include "Scenario.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

#include "CaptureTestKit.h"

namespace {

// A memory stream on a disk that fills up: a write that would take it past Capacity bytes stores
// what still fits and comes up short.
class TFillingStream : public TMemoryStream {
 public:
  explicit TFillingStream(int64_t Capacity) : FCapacity(Capacity) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // With a capacity of 100 and the position at 90, a write of 20 passes on 10. At or past the
    // capacity the room is 0, never negative.
    const int64_t room = std::max<int64_t>(0, FCapacity - Position());
    return TMemoryStream::Write(Buffer, std::min(Count, room));
  }

 private:
  int64_t FCapacity;
};

// One recording and the model it is compared with: Expected grows as the driver produces,
// independently of what the recorder writes. The recorder gets only a plain pointer to Memory, so
// this object must outlive the recorder's use of the stream.
struct TRecording {
  std::unique_ptr<TMemoryStream> Memory;  // or a file
  std::string File;
  std::vector<uint8_t> Expected;
  uint64_t Offset = 0;  // bytes the driver produced on this open
  uint16_t BlockAlign = 1;
  int64_t Capacity = -1;  // of a filling memory stream; -1: no limit
};

constexpr int64_t kHeaderSize = 46;

// Drives a recorder through a random course of starts, audio, faults and stops, and compares the
// resulting images with a model kept alongside. Run makes the driver and recorder, takes the steps
// and destroys the recorder; Step picks one action and then lets Settle check a recording whose
// device has closed. FCurrent is the recording that Produce extends, and FResult keeps the first
// failure.
class TScenario {
 public:
  TScenario(uint64_t seed, std::string directory, bool keepFiles)
      : FRng(seed), FSeed(seed), FDirectory(std::move(directory)), FKeepFiles(keepFiles) {}

  TScenarioResult Run() {
    {
      auto driver = std::make_shared<TSimulatedWaveInDriver>();
      driver->SetLogging(false);
      auto recorder = std::make_unique<TStockAudioRecorder>();
      recorder->SetDriver(driver);
      recorder->SetCloseTimeout(std::chrono::milliseconds(1));
      recorder->OnActivate = [this](TObject*) { ++FActivations; };
      recorder->OnDeactivate = [this](TObject*) { ++FDeactivations; };
      recorder->OnError = [](TObject*) {};
      recorder->OnLevel = [](TObject*, int32_t level) {
        if (level < 0 || level > 100) throw std::logic_error("level out of range");
      };
      // Plain pointers for the step methods, good only inside this block, where the owners live.
      FDriver = driver.get();
      FRecorder = recorder.get();
      recorder->SetPCMFormat(static_cast<TPCMFormat>(Pick(1, 20)));
      recorder->SetBufferLength(static_cast<uint16_t>(Pick(10, 1500)));
      recorder->SetBufferCount(static_cast<uint16_t>(Pick(0, 4)));
      const int steps = static_cast<int>(Pick(10, 60));
      // The first failure ends the loop, so the step named in the report is the one that showed
      // it.
      for (FStep = 0; FStep < steps && FResult.Ok; ++FStep) Step();
      // The end: stop whatever still runs, or leave it to destruction now and then.
      FDriver->ClearFailures();
      FDriver->SetSilentClose(false);
      if (FRecorder->Active() && Pick(0, 3) > 0) FRecorder->StopRecording();
      // Destruction closes a device still open, without OnDeactivate.
      FSilentDeactivation = FRecorder->Active();
      recorder.reset();
      FRecorder = nullptr;
      // No Settle follows the last stop, so a recording still current is checked here, once the
      // recorder has let go of its stream or file.
      if (FCurrent) Check(*FCurrent);
    }
    if (FResult.Ok && FActivations != FDeactivations + (FSilentDeactivation ? 1 : 0)) {
      Fail("OnActivate " + std::to_string(FActivations) + " times, OnDeactivate " +
           std::to_string(FDeactivations) + " times");
    }
    return FResult;
  }

 private:
  // Both ends are included. Choices all draw from the one generator, so adding, removing or
  // reordering a draw changes the course that a given seed takes.
  uint64_t Pick(uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(FRng);
  }

  void Fail(const std::string& why) {
    if (!FResult.Ok) return;
    FResult.Ok = false;
    std::ostringstream text;
    text << "seed " << FSeed << ", step " << FStep << ": " << why;
    FResult.Failure = text.str();
  }

  void Step() {
    // Cases of twenty set the weights: audio comes 5 times in 20, a start 2 and a stop 3. Cases
    // with a second draw are rarer still: a lost device comes once in 80 steps, a silent close
    // once in 120.
    switch (Pick(0, 19)) {
      case 0:
      case 1:
        Start();
        break;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        Produce();
        break;
      case 7:
      case 8:
        FRecorder->CallbackQueue().DispatchPending();
        break;
      case 9:
        FRecorder->SetPaused(!FRecorder->Paused());
        break;
      case 10:
        FRecorder->SetBufferLength(static_cast<uint16_t>(Pick(10, 1500)));
        break;
      case 11:
        FRecorder->SetBufferCount(static_cast<uint16_t>(Pick(0, 4)));
        break;
      case 12:
      case 13:
        InjectFault();
        break;
      case 14:
        if (Pick(0, 3) == 0) FDriver->EndCapture(WAVERR_DEVICELOST);
        break;
      case 15:
        FRecorder->Position();
        break;
      case 16:
        if (Pick(0, 5) == 0) FDriver->SetSilentClose(true);
        break;
      default:
        if (FRecorder->Active()) FRecorder->StopRecording();
        // Lifted only after the stop, so that a stop can meet a silent close.
        FDriver->SetSilentClose(false);
        break;
    }
    Settle();
  }

  void Start() {
    auto recording = std::make_unique<TRecording>();
    // Without a directory the draw is skipped, so the same seed takes another course than it does
    // with one.
    const bool toFile = !FDirectory.empty() && Pick(0, 1) == 0;
    const bool wasActive = FRecorder->Active();
    bool started;
    if (toFile) {
      recording->File =
          FDirectory + "/s" + std::to_string(FSeed) + "-" + std::to_string(FFileCount++) + ".wav";
      started = FRecorder->StartFileRecording(recording->File);
    } else {
      // One memory stream in three has a limit, which leaves room for the header at least and for
      // three buffers at most.
      if (Pick(0, 2) == 0) {
        // The stream fills up somewhere in the first buffers: the first failed append ends the
        // recording.
        recording->Capacity =
            kHeaderSize + static_cast<int64_t>(Pick(0, 3 * uint64_t{FRecorder->CalcBufferSize()}));
        recording->Memory = std::make_unique<TFillingStream>(recording->Capacity);
      } else {
        recording->Memory = std::make_unique<TMemoryStream>();
      }
      started = FRecorder->StartStreamRecording(recording->Memory.get(), false);
    }
    // The new recording is dropped unchecked here, and the old one goes on as FCurrent.
    if (wasActive && FRecorder->Active() && !started) return;  // the old one could not close
    Settle();                                                  // the old recording has ended
    WAVEFORMATEX format{};
    FillPCMFormat(format, FRecorder->PCMFormat());
    recording->BlockAlign = format.nBlockAlign;
    if (started) {
      FCurrent = std::move(recording);
    } else {
      // A failed start must still leave a valid image; Expected is empty, so its data must be too.
      Check(*recording);
    }
  }

  void Produce() {
    if (!FCurrent) return;
    const uint64_t block = FCurrent->BlockAlign;
    // Draws whole blocks, from none to three buffers: a buffer of 1600 bytes with blocks of 4
    // gives 0 to 1200 blocks, at most 4800 bytes.
    const uint64_t count =
        Pick(0, 3 * std::max<uint64_t>(FRecorder->CalcBufferSize(), 1) / block) * block;
    const auto produced = FDriver->Produce(count);
    const auto bytes = PatternBytes(FCurrent->Offset, produced.Captured);
    FCurrent->Expected.insert(FCurrent->Expected.end(), bytes.begin(), bytes.end());
    // Dropped bytes use up the pattern too, though they are not expected in the image: after 100
    // captured and 20 dropped, the next bytes are compared from 120 on.
    FCurrent->Offset += produced.Captured + produced.Dropped;
    // One time in three the notifications stay queued, so later steps run before the recorder has
    // seen them.
    if (Pick(0, 2) > 0) FRecorder->CallbackQueue().DispatchPending();
  }

  void InjectFault() {
    static const TCall calls[] = {TCall::Query, TCall::Open, TCall::Prepare, TCall::AddBuffer,
                                  TCall::Start, TCall::Stop, TCall::Reset,   TCall::Close};
    const TCall call = calls[Pick(0, std::size(calls) - 1)];
    FDriver->FailOnce(call, Pick(0, 1) ? MMSYSERR_ERROR : MMSYSERR_NOMEM,
                      static_cast<uint32_t>(Pick(0, 3)));
  }

  // A recording whose device has closed is checked and forgotten.
  void Settle() {
    if (FCurrent && !FRecorder->Active()) {
      Check(*FCurrent);
      FCurrent.reset();
    }
  }

  void Check(TRecording& recording) {
    ++FResult.Recordings;
    const std::vector<uint8_t> bytes =
        recording.Memory ? recording.Memory->Bytes() : ReadFileBytes(recording.File);
    const WaveImage image = ReadWaveImage(bytes);
    if (!image.Valid) return Fail("invalid image: " + image.Problem);
    if (recording.Capacity >= 0) {
      // Whole blocks up to the stream's end, and room for the pad byte behind an odd count.
      const int64_t room = recording.Capacity - kHeaderSize;
      int64_t fits = room - room % recording.BlockAlign;
      // An odd count needs a pad byte. With room for 7 bytes and blocks of 1, all 7 would fit but
      // not the pad, so 6 are expected; with room for 8, all 8 are.
      if ((fits & 1) && fits == room) fits -= recording.BlockAlign;
      // Cuts the model only when more was captured than fits; a shorter recording is compared
      // whole.
      if (static_cast<int64_t>(recording.Expected.size()) > fits) recording.Expected.resize(fits);
    }
    if (image.Data.size() != recording.Expected.size()) {
      return Fail("data holds " + std::to_string(image.Data.size()) + " bytes, expected " +
                  std::to_string(recording.Expected.size()));
    }
    if (image.Data != recording.Expected) return Fail("data differs from the captured bytes");
    FResult.Bytes += image.Data.size();
    if (!recording.File.empty()) {
      // Only a recording that passed gets this far, so the file of a failed one stays on disk even
      // when files are not kept.
      if (FKeepFiles) {
        FResult.Files.push_back(recording.File);
        FResult.FrameCounts.push_back(image.Data.size() / recording.BlockAlign);
      } else {
        std::remove(recording.File.c_str());
      }
    }
  }

  std::mt19937_64 FRng;
  uint64_t FSeed;
  std::string FDirectory;
  bool FKeepFiles;
  int FStep = 0;
  TSimulatedWaveInDriver* FDriver = nullptr;
  TStockAudioRecorder* FRecorder = nullptr;
  std::unique_ptr<TRecording> FCurrent;
  int FFileCount = 0;
  int FActivations = 0;
  int FDeactivations = 0;
  bool FSilentDeactivation = false;
  TScenarioResult FResult;
};

}  // namespace

TScenarioResult RunScenario(uint64_t Seed, const std::string& Directory, bool KeepFiles) {
  return TScenario(Seed, Directory, KeepFiles).Run();
}
