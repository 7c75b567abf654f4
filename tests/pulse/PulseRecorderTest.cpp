// SPDX-License-Identifier: GPL-3.0-or-later
// The stock recorder on the PulseAudio backend, end to end against the private server of the
// "pulse_server" fixture: what is played into the sink lands in the WAV file.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "Tones.h"
#include "WaveImage.h"
#include "capture/WaveRecorders.h"
#include "capture/driver/PulseDriver.h"
#include "tests/pulse/NoisePlayer.h"
#include "tests/pulse/PulseTestSupport.h"

using namespace std::chrono_literals;

namespace {

// The sample bytes of a WAV file, as the test kit's reader finds them.
std::vector<uint8_t> DataChunk(const std::string& path) { return ReadWaveFile(path).Data; }

// A recorder with its events logged, pumped the way an event loop would.
class TRecordingFixture {
 public:
  explicit TRecordingFixture(TPCMFormat format) {
    Recorder.SetPCMFormat(format);
    Recorder.OnActivate = [this](TObject*) { ++Activations; };
    Recorder.OnDeactivate = [this](TObject*) { ++Deactivations; };
    Recorder.OnError = [this](TObject*) { Errors.push_back(Recorder.LastError()); };
    Recorder.OnLevel = [this](TObject*, int32_t level) { Levels.push_back(level); };
    Path = testing::TempDir() + "tirsolet-pulse-" + std::to_string(getpid()) + "-" +
           std::to_string(++Count) + ".wav";
  }
  ~TRecordingFixture() { std::remove(Path.c_str()); }

  // Dispatches notifications for `duration`, or until `done` holds.
  template <typename TDone>
  void Pump(std::chrono::milliseconds duration, TDone done) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (!done() && std::chrono::steady_clock::now() < until) {
      pollfd wake{Recorder.CallbackQueue().WakeFd(), POLLIN, 0};
      poll(&wake, 1, 20);
      Recorder.CallbackQueue().DispatchPending();
    }
  }
  void Pump(std::chrono::milliseconds duration) {
    Pump(duration, [] { return false; });
  }
  // Records into Path, through `stream` when given (it writes Path).
  void Start(TStream* stream = nullptr) {
    if (stream != nullptr) {
      ASSERT_TRUE(Recorder.StartStreamRecording(stream, true));
    } else {
      ASSERT_TRUE(Recorder.StartFileRecording(Path));
    }
    Pump(3s, [this] { return Activations > 0; });
    ASSERT_EQ(Activations, 1);
  }

  // The file as an independent reader (sox) sees it: "rate channels bits samples".
  std::string SoxView() {
    std::optional<std::string> info = "";
    for (const char* field : {"-r", "-c", "-b", "-s"}) {
      auto value = pulsetest::Output({"soxi", field, Path});
      info = info && value ? std::optional<std::string>(*info + *value) : std::nullopt;
    }
    if (!info) return "unreadable";
    for (char& c : *info) c = c == '\n' ? ' ' : c;
    return *info;
  }

  TStockAudioRecorder Recorder;
  std::string Path;
  int Activations = 0, Deactivations = 0;
  std::vector<MMRESULT> Errors;
  std::vector<int32_t> Levels;
  static inline int Count = 0;
};

std::string Codes(const std::vector<MMRESULT>& errors) {
  std::string text = "errors:";
  for (MMRESULT code : errors) text += " " + std::to_string(code);
  return text;
}

std::string Expected(const WAVEFORMATEX& format, size_t dataBytes) {
  return std::to_string(format.nSamplesPerSec) + " " + std::to_string(format.nChannels) + " " +
         std::to_string(format.wBitsPerSample) + " " +
         std::to_string(dataBytes / format.nBlockAlign) + " ";
}

class PulseRecorder : public testing::TestWithParam<TPCMFormat> {};

// Three seconds of a sine at half of full scale, at the level the server gives it in this
// format.
TEST_P(PulseRecorder, RecordsAToneIntoAValidFile) {
  WAVEFORMATEX expectedFormat{};
  FillPCMFormat(expectedFormat, GetParam());
  const double serverPeak = pulsetest::ServerPeakOfTone(expectedFormat, 0.5);
  ASSERT_GT(serverPeak, 0.1);
  TRecordingFixture recording(GetParam());
  // The recording lies well inside the tone: the start and the end of a tone ring in a server's
  // resampler, above the tone's own level. The tone outlasts the recording by far, since a busy
  // machine may see the player only late.
  pulsetest::TBackgroundTone tone(440, 6.0, 0.5);
  ASSERT_TRUE(pulsetest::WaitUntilHeard());
  recording.Start();
  recording.Pump(3000ms);
  const uint32_t positionMs = recording.Recorder.Position();
  ASSERT_TRUE(recording.Recorder.StopRecording());
  EXPECT_EQ(recording.Deactivations, 1);
  EXPECT_TRUE(recording.Errors.empty()) << Codes(recording.Errors);

  const WAVEFORMATEX format = recording.Recorder.WaveFormat();
  const std::vector<uint8_t> data = DataChunk(recording.Path);
  EXPECT_EQ(recording.SoxView(), Expected(format, data.size()));
  const double fileMs = data.size() * 1000.0 / format.nAvgBytesPerSec;
  // The position counts what has reached the recorder; the stop also takes what the server
  // still held: up to one fragment (as long as a buffer) and a period of the server more.
  EXPECT_GE(fileMs, positionMs - 1.0);
  EXPECT_LE(fileMs, positionMs + recording.Recorder.BufferLength() + 50.0);
  EXPECT_NEAR(fileMs, 3000.0, 400.0);

  auto samples = pulsetest::FirstChannel(data, format);
  auto steady = pulsetest::Slice(samples, format.nSamplesPerSec, 0.2, 2.6);
  EXPECT_NEAR(pulsetest::DominantFrequency(steady, format.nSamplesPerSec), 440.0, 5.0);
  EXPECT_NEAR(pulsetest::Peak(steady), serverPeak, 0.05);
  // One level per buffer while recording, then 0 at the close. A level never falls below the
  // tone's; above it only as far as the file itself goes: on a loaded machine a player that runs
  // short makes a click in the server's mix, and the level must report that click as recorded.
  ASSERT_GE(recording.Levels.size(), 3u);
  EXPECT_EQ(recording.Levels.back(), 0);
  const double filePeak = std::max(serverPeak, pulsetest::Peak(samples));
  for (size_t i = 0; i + 1 < recording.Levels.size(); ++i) {
    EXPECT_GE(recording.Levels[i], 100 * serverPeak - 5) << "level event " << i;
    EXPECT_LE(recording.Levels[i], 100 * filePeak + 5) << "level event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PulseRecorder,
                         testing::Values(Mono8bit11025Hz, Mono16bit8000Hz, Stereo16bit44100Hz,
                                         Stereo8bit48000Hz),
                         [](const testing::TestParamInfo<TPCMFormat>& info) {
                           return "Format" + std::to_string(int(info.param));
                         });

// A tone played while the recording is paused never reaches the file, and the file holds only
// the time the recording ran.
TEST(PulseRecorderPause, LeavesOutWhatPlaysWhilePaused) {
  TRecordingFixture recording(Mono16bit8000Hz);
  // Players at a low latency: a part of a recording begins with the first sound the source hands
  // over after it starts, and ends with the sound heard when it ends.
  {
    pulsetest::TBackgroundTone first({{440, 1.6}});
    ASSERT_TRUE(pulsetest::WaitUntilHeard());
    recording.Start();
    recording.Pump(1000ms);
    recording.Recorder.SetPaused(true);
    recording.Pump(500ms);
  }
  // Where the two parts meet, the tone jumps: a click, whose spectrum reaches 1000 Hz too.
  const double joinAt = recording.Recorder.Position() / 1000.0;
  {
    pulsetest::TBackgroundTone other({{1000, 1.0}});  // only while paused
    recording.Pump(1300ms);
  }
  recording.Pump(300ms);
  pulsetest::TBackgroundTone second({{440, 2.1}});
  ASSERT_TRUE(pulsetest::WaitUntilHeard());
  recording.Recorder.SetPaused(false);
  recording.Pump(1500ms);
  ASSERT_TRUE(recording.Recorder.StopRecording());
  EXPECT_TRUE(recording.Errors.empty()) << Codes(recording.Errors);

  const WAVEFORMATEX format = recording.Recorder.WaveFormat();
  auto samples = pulsetest::FirstChannel(DataChunk(recording.Path), format);
  const double seconds = samples.size() / double(format.nSamplesPerSec);
  // The two and a half running seconds, less the audio still on its way when each part began
  // and ended (up to about half a second each on a loaded machine), and not the two seconds
  // paused. More than the first part's one second shows that the second part was recorded.
  EXPECT_GT(seconds, 1.1);
  EXPECT_LT(seconds, 2.8);
  for (double at = 0.0; at + 0.1 <= seconds; at += 0.1) {
    if (at < joinAt + 0.01 && joinAt - 0.01 < at + 0.1) continue;
    auto window = pulsetest::Slice(samples, format.nSamplesPerSec, at, at + 0.1);
    EXPECT_LT(pulsetest::Power(window, format.nSamplesPerSec, 1000),
              0.01 * pulsetest::Power(window, format.nSamplesPerSec, 440) + 1.0)
        << "1000 Hz at " << at << " s (the parts meet at " << joinAt << " s)";
  }
}

// A driver that asks the server for fragments of a second: a server may hold back up to that
// much audio before it sends it, so any audio a stop or pause leaves with the server is plain.
std::shared_ptr<TWaveInDriver> LongFragmentDriver() {
  TPulseOptions options;
  options.FragmentMs = 1000;
  options.MaxBufferedMs = 4000;
  return std::make_shared<TPulseWaveInDriver>(options);
}

// What played up to the stop is in the file: the last tone, which ends just before the stop,
// is there whole.
TEST(PulseRecorderTail, KeepsWhatPlayedUpToTheStop) {
  TRecordingFixture recording(Mono16bit8000Hz);
  recording.Recorder.SetDriver(LongFragmentDriver());
  recording.Start();
  {
    pulsetest::TBackgroundTone tones({{440, 1.0}, {1000, 0.4}});
    recording.Pump(10s, [&] { return tones.Done(); });
    ASSERT_TRUE(tones.Done());
  }
  recording.Pump(pulsetest::SinkAhead());
  ASSERT_TRUE(recording.Recorder.StopRecording());  // as soon as the tone has been heard
  EXPECT_TRUE(recording.Errors.empty()) << Codes(recording.Errors);

  const WAVEFORMATEX format = recording.Recorder.WaveFormat();
  auto tones = pulsetest::TonesPer10Ms(pulsetest::FirstChannel(DataChunk(recording.Path), format),
                                       format.nSamplesPerSec, {440, 1000});
  EXPECT_GE(pulsetest::SpanMsOf(tones, 440), 700.0);
  // Its 400 ms, less a window at each end.
  EXPECT_GE(pulsetest::SpanMsOf(tones, 1000), 380.0);
}

// The 16-bit samples of a recording.
std::vector<int16_t> Samples16(const std::string& path) {
  const std::vector<uint8_t> bytes = DataChunk(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

// The file holds the sound up to the moment of the stop and nothing after it, within 20 ms, on
// a source that hands its audio over in small packets (the player at 20 ms) as on one that hands
// it over in large blocks (the player at its default latency: PulseAudio's null sink then renders
// ahead, and its monitor hands over what is heard only up to a block later; PipeWire gathers a
// fragment before it sends). The player tells which of its frames is heard (its server's
// timing), asked just before the stop; the stop's own moment lies between that answer and its
// return. The file's last 20 ms are found in the noise played. Three stops, at different points
// of the source's blocks. PipeWire's clock for a player runs one cycle of its graph ahead of
// what it hands any record stream and tells neither of it (up to 2048 frames, with a player at
// its default latency): the file may end that much earlier there.
class PulseRecorderEnd : public testing::TestWithParam<uint32_t> {};

TEST_P(PulseRecorderEnd, HoldsTheSoundUpToTheStop) {
  using TClock = std::chrono::steady_clock;
  const auto rate = pulsetest::SinkRate();
  ASSERT_TRUE(rate && (*rate == 44100 || *rate == 48000));
  const double framesPerMs = *rate / 1000.0;
  pulsetest::TNoisePlayer player(*rate, GetParam(), 40.0);
  ASSERT_TRUE(player.Ready());
  ASSERT_TRUE(WaitUntil([&] {
    const auto heard = player.HeardFrame();
    return heard && *heard > *rate / 2;
  }));
  const size_t window = *rate / 50;
  for (int run = 0; run < 3; ++run) {
    TRecordingFixture recording(*rate == 44100 ? Stereo16bit44100Hz : Stereo16bit48000Hz);
    recording.Start();
    recording.Pump(std::chrono::milliseconds(1500 + 170 * run));
    const auto asked = TClock::now();
    const auto heard = player.HeardFrame();
    ASSERT_TRUE(heard);
    ASSERT_TRUE(recording.Recorder.StopRecording());
    const auto stopped = TClock::now();
    EXPECT_TRUE(recording.Errors.empty()) << Codes(recording.Errors);

    const auto file = Samples16(recording.Path);
    const size_t frames = file.size() / 2;
    ASSERT_GE(frames, window);
    // The last 20 ms, or (a busy player may run dry for a moment, and the sink then fills in
    // silence) the last 20 ms that are found, up to 100 ms before the end.
    std::optional<size_t> at;
    size_t found = frames - window;
    for (int tries = 0; tries < 10 && found >= window / 2; ++tries) {
      at = LocateInNoise(file, found, window, player.Noise(),
                         static_cast<size_t>(std::max<int64_t>(*heard - 3 * *rate, 0)),
                         static_cast<size_t>(*heard + *rate));
      if (at) break;
      found -= window / 2;
    }
    ASSERT_TRUE(at) << "the file's end is not in what was played";
    const double endMs = double(*at + (frames - found)) / framesPerMs;
    // Heard when the player's server answered, after `asked`; the stop's moment lies after that
    // answer and before `stopped`.
    const double from = double(*heard) / framesPerMs;
    const double to = from + std::chrono::duration<double, std::milli>(stopped - asked).count();
    std::printf("stop %d: the file ends at %.1f ms of the noise; heard at the stop: %.1f to %.1f\n",
                run, endMs, from, to);
    const double cycleMs = pulsetest::ServerKind() == "pipewire" ? 2048 / framesPerMs : 0.0;
    EXPECT_GE(endMs, from - cycleMs - 20.0) << "run " << run;
    EXPECT_LE(endMs, to + 20.0) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Players, PulseRecorderEnd, testing::Values(20u, 0u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param != 0 ? "PlayerAt" + std::to_string(info.param) + "ms"
                                                  : std::string("PlayerAtItsDefaultLatency");
                         });

// At a pause, what played up to it is in the file and what plays while paused is not; what
// plays after the recording goes on is there too, after it.
TEST(PulseRecorderPause, KeepsWhatPlayedUpToThePauseAndNothingWhilePaused) {
  TRecordingFixture recording(Mono16bit8000Hz);
  recording.Recorder.SetDriver(LongFragmentDriver());
  recording.Start();
  {
    pulsetest::TBackgroundTone before({{440, 1.0}, {1000, 0.4}});
    recording.Pump(10s, [&] { return before.Done(); });
    ASSERT_TRUE(before.Done());
  }
  recording.Pump(pulsetest::SinkAhead());
  recording.Recorder.SetPaused(true);
  {
    pulsetest::TBackgroundTone during({{1500, 0.6}});
    recording.Pump(10s, [&] { return during.Done(); });
  }
  recording.Pump(pulsetest::SinkAhead());
  recording.Recorder.SetPaused(false);
  {
    pulsetest::TBackgroundTone after({{700, 0.6}});
    recording.Pump(10s, [&] { return after.Done(); });
  }
  recording.Pump(pulsetest::SinkAhead());
  ASSERT_TRUE(recording.Recorder.StopRecording());
  EXPECT_TRUE(recording.Errors.empty()) << Codes(recording.Errors);

  const WAVEFORMATEX format = recording.Recorder.WaveFormat();
  auto tones = pulsetest::TonesPer10Ms(pulsetest::FirstChannel(DataChunk(recording.Path), format),
                                       format.nSamplesPerSec, {440, 700, 1000, 1500});
  EXPECT_GE(pulsetest::SpanMsOf(tones, 1000), 380.0);
  EXPECT_LE(pulsetest::MsOf(tones, 1500), 10.0);
  // The part after the pause: PulseAudio's null sink, which plays ahead, takes back what it had
  // played when a new player starts, and its monitor then leaves out up to that much of the new
  // player's start (here some 40 ms).
  EXPECT_GE(pulsetest::SpanMsOf(tones, 700), 500.0);
  auto lastBefore = std::find(tones.rbegin(), tones.rend(), 1000.0);
  auto firstAfter = std::find(tones.begin(), tones.end(), 700.0);
  ASSERT_TRUE(lastBefore != tones.rend() && firstAfter != tones.end());
  EXPECT_LT(tones.rend() - lastBefore, firstAfter - tones.begin());
}

// A file whose second append blocks for five seconds, as a stalled disk or a frozen network
// share does: the recorder's thread, which also gives the buffers back to the driver, waits
// with it.
class TStallingFileStream : public TFileStream {
 public:
  explicit TStallingFileStream(const std::string& path) : TFileStream(path, fmCreate) {}
  int64_t WriteAt(int64_t position, const void* buffer, int64_t count) override {
    if (count > 1000 && ++FAppends == 2) std::this_thread::sleep_for(5s);
    return TFileStream::WriteAt(position, buffer, count);
  }

 private:
  int FAppends = 0;
};

// Steps of 400 ms through five tones, over and over: a gap in a recording of them shows as a
// step cut short or left out.
const std::vector<double> kStepTones = {500, 800, 1100, 1400, 1700};
std::vector<pulsetest::TToneStep> Steps(int count) {
  std::vector<pulsetest::TToneStep> steps;
  for (int i = 0; i < count; ++i) steps.push_back({kStepTones[i % kStepTones.size()], 0.4});
  return steps;
}

// The recorder's thread blocked five seconds in a write: the audio of those seconds waits for
// the buffers and reaches the file whole, in order, with no error.
TEST(PulseRecorderStall, AWriteBlockedForFiveSecondsLosesNothing) {
  using TClock = std::chrono::steady_clock;
  TRecordingFixture recording(Mono16bit8000Hz);
  pulsetest::TBackgroundTone tones(Steps(25), 0.5, pulsetest::TPlayback::Steady);
  ASSERT_TRUE(pulsetest::WaitUntilHeard());
  recording.Start(new TStallingFileStream(recording.Path));
  const auto started = TClock::now();
  recording.Pump(8500ms);  // the second append, in it, takes five seconds
  const auto stopCalled = TClock::now();
  ASSERT_TRUE(recording.Recorder.StopRecording());
  EXPECT_TRUE(recording.Errors.empty()) << Codes(recording.Errors);

  const WAVEFORMATEX format = recording.Recorder.WaveFormat();
  const auto samples = FirstChannel(DataChunk(recording.Path), format);
  const double seconds = double(samples.size()) / format.nSamplesPerSec;
  const double ran = std::chrono::duration<double>(stopCalled - started).count();
  EXPECT_GT(seconds, ran - 0.4);
  EXPECT_LT(seconds, ran + 0.4);
  const auto runs = ToneRuns(TonesPer10Ms(samples, format.nSamplesPerSec, kStepTones));
  EXPECT_EQ(CheckSteps(runs, kStepTones, 400, 40), "");
}

// A server that dies mid-recording: the error is reported, the device closes and the file is
// finished with what was captured; once a server is back, the next recording works.
TEST(PulseRecorderServerLoss, FinishesTheFileAndRecordsAgainLater) {
  {
    TRecordingFixture recording(Mono16bit8000Hz);
    pulsetest::TBackgroundTone tone(440, 2.0);
    ASSERT_TRUE(pulsetest::WaitUntilHeard());
    recording.Start();
    recording.Pump(1200ms);
    ASSERT_TRUE(pulsetest::Rig("kill"));
    recording.Pump(3s, [&] { return recording.Deactivations > 0; });
    EXPECT_EQ(recording.Deactivations, 1);
    EXPECT_FALSE(recording.Recorder.Active());
    ASSERT_FALSE(recording.Errors.empty());
    EXPECT_EQ(recording.Errors.front(), WAVERR_DEVICELOST);
    const WAVEFORMATEX format = recording.Recorder.WaveFormat();
    const std::vector<uint8_t> data = DataChunk(recording.Path);
    EXPECT_EQ(recording.SoxView(), Expected(format, data.size()));
    EXPECT_GT(data.size(), format.nAvgBytesPerSec / 2);  // what came before the loss
  }
  ASSERT_TRUE(pulsetest::Rig("start"));
  TRecordingFixture again(Mono16bit8000Hz);
  pulsetest::TBackgroundTone tone(440, 1.6);
  ASSERT_TRUE(pulsetest::WaitUntilHeard());
  again.Start();
  again.Pump(1000ms);
  ASSERT_TRUE(again.Recorder.StopRecording());
  EXPECT_TRUE(again.Errors.empty()) << Codes(again.Errors);
  EXPECT_GT(DataChunk(again.Path).size(), 8000u);  // more than half a second
}

// Without a server the start fails at once, with our text.
TEST(PulseRecorderNoServer, FailsAtOnceWithAClearError) {
  const std::string saved = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/tirsolet/native", 1);
  TRecordingFixture recording(Mono16bit8000Hz);
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(recording.Recorder.StartFileRecording(recording.Path));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_FALSE(recording.Recorder.Active());
  ASSERT_EQ(recording.Errors.size(), 1u);
  EXPECT_EQ(recording.Errors.front(), MMSYSERR_NODRIVER);
  EXPECT_EQ(recording.Recorder.LastErrorText(), "No audio server is running.");
  EXPECT_EQ(recording.Activations, 0);
}

}  // namespace
