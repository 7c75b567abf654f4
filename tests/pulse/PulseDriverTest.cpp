// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio backend of the wave-in driver, driven directly (no device), against the private
// server of the "pulse_server" fixture: the test queues the headers and pumps the notifications.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>

#include "capture/driver/PulseDriver.h"
#include "capture/driver/PulseSourceInfo.h"
#include "capture/driver/ResultTexts.h"
#include "tests/pulse/NoisePlayer.h"
#include "tests/pulse/PulseTestSupport.h"

using namespace std::chrono_literals;
using pulsetest::PcmFormat;

namespace {

// Puts PULSE_SERVER back as it was when the scope ends.
class TServerOverride {
 public:
  explicit TServerOverride(const std::string& address) {
    const char* old = std::getenv("PULSE_SERVER");
    FOld = old != nullptr ? old : "";
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~TServerOverride() { setenv("PULSE_SERVER", FOld.c_str(), 1); }

 private:
  std::string FOld;
};

// One open handle with a pool of headers that the test gives back as they fill, keeping every
// byte that came back, in order.
class TCaptureFixture {
 public:
  TCaptureFixture(TPulseWaveInDriver& driver, const WAVEFORMATEX& format, uint32_t headerMs,
                  size_t headerCount)
      : FDriver(driver), FFormat(format) {
    uint32_t length = format.nAvgBytesPerSec * headerMs / 1000;
    length -= length % format.nBlockAlign;
    FBlocks.resize(headerCount, std::vector<char>(length));
    FHeaders.resize(headerCount);
    for (size_t i = 0; i < headerCount; ++i) {
      FHeaders[i] = WAVEHDR{};
      FHeaders[i].lpData = FBlocks[i].data();
      FHeaders[i].dwBufferLength = length;
    }
  }

  MMRESULT Open() {
    return FDriver.waveInOpen(&Handle, WAVE_MAPPER, &FFormat, &Queue, 0, CALLBACK_WINDOW);
  }

  void Give(size_t index) {
    ASSERT_EQ(FDriver.waveInPrepareHeader(Handle, &FHeaders[index], sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(FDriver.waveInAddBuffer(Handle, &FHeaders[index], sizeof(WAVEHDR)), 0u);
  }
  void QueueAll() {
    for (size_t i = 0; i < FHeaders.size(); ++i) Give(i);
  }

  // Handles notifications for `duration`: a returned header's bytes are kept and, when
  // `requeue`, the header goes back to the driver.
  void Pump(std::chrono::milliseconds duration, bool requeue = true) {
    auto until = std::chrono::steady_clock::now() + duration;
    TWaveNotification note{};
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Queue.WaitTake(note, left)) break;
      Handle1(note, requeue);
    }
  }
  // Handles what is pending now, without requeueing.
  void Drain() {
    TWaveNotification note{};
    while (Queue.Take(note)) Handle1(note, false);
  }

  uint32_t PositionBytes() {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(FDriver.waveInGetPosition(Handle, &time, sizeof time), 0u);
    EXPECT_EQ(time.wType, TIME_BYTES);
    return time.u.cb;
  }

  TNotificationQueue Queue;
  HWAVEIN Handle = 0;
  std::vector<uint8_t> Bytes;
  std::vector<TWaveNotification> Notes;
  std::vector<uint32_t> Returned;  // byte counts of the returned headers, in order

 private:
  void Handle1(const TWaveNotification& note, bool requeue) {
    Notes.push_back(note);
    if (note.Msg != MM_WIM_DATA) return;
    auto* header = reinterpret_cast<WAVEHDR*>(note.LParam);
    EXPECT_TRUE(header->dwFlags & WHDR_DONE);
    EXPECT_FALSE(header->dwFlags & WHDR_INQUEUE);
    Returned.push_back(header->dwBytesRecorded);
    Bytes.insert(Bytes.end(), header->lpData, header->lpData + header->dwBytesRecorded);
    if (requeue) Give(static_cast<size_t>(header - FHeaders.data()));
  }

  TPulseWaveInDriver& FDriver;
  WAVEFORMATEX FFormat;
  std::vector<std::vector<char>> FBlocks;
  std::vector<WAVEHDR> FHeaders;
};

size_t CountOf(const std::vector<TWaveNotification>& notes, uint32_t msg, uintptr_t wParam) {
  size_t count = 0;
  for (const auto& note : notes) count += note.Msg == msg && note.WParam == wParam;
  return count;
}

// The notifications of lost audio: their byte counts and places.
std::vector<std::pair<uintptr_t, uintptr_t>> LostStretches(
    const std::vector<TWaveNotification>& notes) {
  std::vector<std::pair<uintptr_t, uintptr_t>> lost;
  for (const auto& note : notes) {
    if (note.Msg == MM_WIM_DATALOST) lost.emplace_back(note.WParam, note.LParam);
  }
  return lost;
}

// Seconds of audio in `bytes`.
double Seconds(size_t bytes, const WAVEFORMATEX& format) {
  return double(bytes) / format.nAvgBytesPerSec;
}

}  // namespace

TEST(PulseDriver, DescribesTheDefaultSourceWithEveryClassicFormat) {
  // Each server names its devices its own way: the name is the one the server gives.
  const std::string description = pulsetest::DefaultSourceDescription();
  ASSERT_FALSE(description.empty());
  char expected[32];
  CopyCutToFit(description, expected, sizeof expected);
  TPulseWaveInDriver driver;
  EXPECT_EQ(driver.waveInGetNumDevs(), 1u);
  WAVEINCAPS caps{};
  ASSERT_EQ(driver.waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps), 0u);
  EXPECT_EQ(caps.dwFormats, 0xFFFu);
  EXPECT_STREQ(caps.szPname, expected);
  EXPECT_EQ(driver.waveInGetDevCaps(5, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(driver.waveInGetDevCaps(0, &caps, 20), MMSYSERR_INVALPARAM);
}

TEST(PulseDriver, GivesItsOwnErrorTexts) {
  TPulseWaveInDriver driver;
  char text[256];
  ASSERT_EQ(driver.waveInGetErrorText(MMSYSERR_NODRIVER, text, sizeof text), 0u);
  EXPECT_STREQ(text, "No audio server is running.");
  ASSERT_EQ(driver.waveInGetErrorText(MMSYSERR_NODRIVER, text, 9), 0u);
  EXPECT_STREQ(text, "No audio");
  for (MMRESULT code : {WAVERR_BADFORMAT, WAVERR_DATALOST, WAVERR_DEVICELOST}) {
    ASSERT_EQ(driver.waveInGetErrorText(code, text, sizeof text), 0u);
    EXPECT_GT(std::strlen(text), 10u);
  }
  EXPECT_EQ(driver.waveInGetErrorText(0x999, text, sizeof text), MMSYSERR_INVALPARAM);
  EXPECT_STREQ(text, "");
}

TEST(PulseDriver, WithoutAServerOpenFailsAtOnce) {
  TServerOverride none("unix:/nonexistent/tirsolet/native");
  TPulseWaveInDriver driver;
  TNotificationQueue queue;
  HWAVEIN handle = 0;
  WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.waveInOpen(&handle, WAVE_MAPPER, &format, &queue, 0, CALLBACK_WINDOW),
            MMSYSERR_NODRIVER);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);  // no wait for a timeout
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(queue.Empty());
  WAVEINCAPS caps{};
  EXPECT_EQ(driver.waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NODRIVER);
  EXPECT_EQ(driver.waveInGetNumDevs(), 0u);
}

TEST(PulseDriver, AServerThatNeverAnswersTimesOut) {
  // A socket that accepts connections and says nothing, like a hung server.
  std::string path = testing::TempDir() + "/tirsolet-silent-" + std::to_string(getpid());
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  TServerOverride silent("unix:" + path);

  TPulseOptions options;
  options.ConnectTimeout = 300ms;
  TPulseWaveInDriver driver(options);
  TNotificationQueue queue;
  HWAVEIN handle = 0;
  WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  EXPECT_EQ(driver.waveInOpen(&handle, WAVE_MAPPER, &format, &queue, 0, CALLBACK_WINDOW),
            MMSYSERR_NODRIVER);
  EXPECT_TRUE(queue.Empty());
  close(listener);
  unlink(path.c_str());
}

struct TCaptureCase {
  uint16_t Channels;
  uint32_t Rate;
  uint16_t Bits;
};

void PrintTo(const TCaptureCase& c, std::ostream* os) {
  *os << c.Channels << " ch, " << c.Rate << " Hz, " << c.Bits << " bit";
}

class PulseDriverCapture : public testing::TestWithParam<TCaptureCase> {};

// A tone played into the sink comes back in the headers: in order, at its frequency and at the
// level the server gives it in this format, with the position counting exactly the bytes
// delivered and the bytes matching the time capture ran; stop gives back the partly filled
// header and nothing of the stopped time comes after it; reset gives back the others with
// nothing, and close follows.
TEST_P(PulseDriverCapture, RecordsWhatTheSinkPlays) {
  using TClock = std::chrono::steady_clock;
  const WAVEFORMATEX format = PcmFormat(GetParam().Channels, GetParam().Rate, GetParam().Bits);
  const double serverPeak = pulsetest::ServerPeakOfTone(format, 0.5);
  ASSERT_GT(serverPeak, 0.1);
  TPulseWaveInDriver driver;
  TCaptureFixture capture(driver, format, 300, 3);
  ASSERT_EQ(capture.Open(), 0u);
  ASSERT_NE(capture.Handle, 0u);
  capture.QueueAll();
  // Long enough to outlast the recording however late a busy machine starts it; with a low
  // latency, so that the sink hands its monitor the sound close to when it is heard (a recording
  // begins with the first sound handed over after its start).
  pulsetest::TBackgroundTone tone({{440, 4.0}}, 0.5);
  ASSERT_TRUE(pulsetest::WaitForPlayer());
  const auto startCalled = TClock::now();
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  const auto started = TClock::now();
  capture.Pump(1200ms);
  // Every header is queued now; the stop gives back those it fills (it may cross into the next
  // header with the last audio), the last one partly filled.
  const size_t returnedBeforeStop = capture.Returned.size();
  const auto stopCalled = TClock::now();
  ASSERT_EQ(driver.waveInStop(capture.Handle), 0u);
  const auto stopped = TClock::now();
  capture.Drain();
  ASSERT_GT(capture.Returned.size(), returnedBeforeStop);
  EXPECT_GT(capture.Returned.back(), 0u);
  EXPECT_EQ(capture.PositionBytes(), capture.Bytes.size());
  // The tone plays on, and nothing of it reaches a header while stopped.
  const size_t notesAtStop = capture.Notes.size();
  capture.Pump(400ms, false);
  EXPECT_EQ(capture.Notes.size(), notesAtStop);
  EXPECT_EQ(capture.PositionBytes(), capture.Bytes.size());
  EXPECT_EQ(driver.waveInClose(capture.Handle), WAVERR_STILLPLAYING);

  const size_t returnedBeforeReset = capture.Returned.size();
  ASSERT_EQ(driver.waveInReset(capture.Handle), 0u);
  capture.Drain();
  ASSERT_EQ(capture.Returned.size(), returnedBeforeStop + 3);
  ASSERT_GT(capture.Returned.size(), returnedBeforeReset);
  for (size_t i = returnedBeforeReset; i < capture.Returned.size(); ++i) {
    EXPECT_EQ(capture.Returned[i], 0u);  // the empty ones, with nothing
  }
  EXPECT_EQ(capture.PositionBytes(), 0u);
  ASSERT_EQ(driver.waveInClose(capture.Handle), 0u);
  capture.Drain();

  ASSERT_FALSE(capture.Notes.empty());
  EXPECT_EQ(capture.Notes.front().Msg, MM_WIM_OPEN);
  EXPECT_EQ(capture.Notes.back().Msg, MM_WIM_CLOSE);
  EXPECT_TRUE(LostStretches(capture.Notes).empty());
  // Whole frames, as much audio as capture ran for: the source's clock against ours, from the
  // uncork to the stop, less the time the source takes to deliver its first audio after an
  // uncork (a period of the server's) and plus what the stop fetched that the source held.
  EXPECT_EQ(capture.Bytes.size() % format.nBlockAlign, 0u);
  const double recordedSeconds = double(capture.Bytes.size()) / format.nAvgBytesPerSec;
  const double atLeast = std::chrono::duration<double>(stopCalled - started).count() - 0.3;
  const double atMost = std::chrono::duration<double>(stopped - startCalled).count() + 0.3;
  EXPECT_GT(recordedSeconds, atLeast);
  EXPECT_LT(recordedSeconds, atMost);

  // The tone starts where the player's sound reached the source (soon after the start: the
  // player was playing by then) and lasts to the stop; its steady part is at the frequency and
  // level the server gives it.
  auto samples = pulsetest::FirstChannel(capture.Bytes, format);
  const auto loud = std::find_if(samples.begin(), samples.end(),
                                 [&](double sample) { return std::fabs(sample) > serverPeak / 2; });
  ASSERT_NE(loud, samples.end());
  const double onset = double(loud - samples.begin()) / format.nSamplesPerSec;
  EXPECT_LT(onset, 0.5);
  auto steady = pulsetest::Slice(samples, format.nSamplesPerSec, onset + 0.1, onset + 0.7);
  ASSERT_GE(steady.size(), format.nSamplesPerSec * 0.6 - 1);
  EXPECT_NEAR(pulsetest::DominantFrequency(steady, format.nSamplesPerSec), 440.0, 5.0);
  EXPECT_NEAR(pulsetest::Peak(steady), serverPeak, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Formats, PulseDriverCapture,
                         testing::Values(TCaptureCase{1, 11025, 8}, TCaptureCase{2, 44100, 16},
                                         TCaptureCase{2, 48000, 8}),
                         [](const testing::TestParamInfo<TCaptureCase>& info) {
                           const TCaptureCase& c = info.param;
                           return std::to_string(c.Channels) + "ch_" + std::to_string(c.Rate) +
                                  "Hz_" + std::to_string(c.Bits) + "bit";
                         });

// The desktop's sound settings show a recording with the program's name and icon, as sound
// production.
TEST(PulseDriver, NamesItsRecordStreamForTheDesktop) {
  const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  TPulseWaveInDriver driver;
  TCaptureFixture capture(driver, format, 100, 3);
  ASSERT_EQ(capture.Open(), 0u);
  capture.QueueAll();
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  std::vector<std::string> ours;
  for (const std::string& block : pulsetest::SourceOutputs()) {
    if (block.find("application.name = \"Tirsolet\"") != std::string::npos) ours.push_back(block);
  }
  ASSERT_EQ(driver.waveInReset(capture.Handle), 0u);
  ASSERT_EQ(driver.waveInClose(capture.Handle), 0u);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_NE(ours[0].find("application.icon_name = \"tirsolet\""), std::string::npos) << ours[0];
  EXPECT_NE(ours[0].find("media.role = \"production\""), std::string::npos) << ours[0];
}

// What it keeps for headers that are not back is bounded: audio beyond that is lost, and told
// with its length and its place once audio is kept again.
TEST(PulseDriver, AudioBeyondWhatItKeepsIsLostAndToldWithLengthAndPlace) {
  const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  TPulseOptions options;
  options.MaxBufferedMs = 300;
  TPulseWaveInDriver driver(options);
  TCaptureFixture capture(driver, format, 100, 2);
  ASSERT_EQ(capture.Open(), 0u);
  capture.Give(0);
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  capture.Pump(1200ms, false);  // 100 ms in the header, 300 kept, the rest lost
  capture.Give(0);
  capture.Give(1);
  capture.Pump(600ms);
  ASSERT_EQ(driver.waveInReset(capture.Handle), 0u);
  capture.Drain();
  ASSERT_EQ(driver.waveInClose(capture.Handle), 0u);
  const auto lost = LostStretches(capture.Notes);
  std::string told;
  for (const auto& [bytes, at] : lost)
    told += std::to_string(bytes) + "@" + std::to_string(at) + " ";
  ASSERT_GE(lost.size(), 1u) << told;
  EXPECT_EQ(lost[0].second, 6400u) << told;  // after the header's 100 ms and the 300 ms kept
  EXPECT_GT(Seconds(lost[0].first, format), 0.5) << told;
  EXPECT_LT(Seconds(lost[0].first, format), 1.1) << told;
  // The reset may find a packet with no header left for it (PipeWire's packets do not end where
  // headers do): that tail is told too, later and short.
  ASSERT_LE(lost.size(), 2u) << told;
  if (lost.size() == 2) {
    EXPECT_GT(lost[1].second, lost[0].second + 6400) << told;
    EXPECT_LE(Seconds(lost[1].first, format), 0.1) << told;
  }
}

// Nothing is lost when the program is slow, and what comes is as long as capture ran (less the
// source's delay in giving its first audio), in order:
// - audio that arrives while no header is queued (the device's thread is busy) waits for the
//   next headers, ahead of what follows;
// - the capture thread stalled for three seconds (as when the whole program is stopped): the
//   server keeps what the stream does not fetch meanwhile, and all of it comes afterwards.
struct TSlowCase {
  const char* Name;
  WAVEFORMATEX Format;
  uint32_t HeaderMs;
  std::chrono::milliseconds StallOnThirdRead;  // 0: none
  std::chrono::milliseconds OneHeaderFor;      // how long only one header is given at first
  std::chrono::milliseconds Then;              // how long the headers go round afterwards
};

void PrintTo(const TSlowCase& c, std::ostream* os) { *os << c.Name; }

class PulseDriverSlow : public testing::TestWithParam<TSlowCase> {};

TEST_P(PulseDriverSlow, LosesNothing) {
  using TClock = std::chrono::steady_clock;
  const TSlowCase& c = GetParam();
  TPulseOptions options;
  std::atomic<int> reads{0};
  if (c.StallOnThirdRead.count() > 0) {
    options.BeforeRead = [&reads, &c] {
      if (++reads == 3) std::this_thread::sleep_for(c.StallOnThirdRead);
    };
  }
  TPulseWaveInDriver driver(options);
  TCaptureFixture capture(driver, c.Format, c.HeaderMs, 2);
  ASSERT_EQ(capture.Open(), 0u);
  const auto started = TClock::now();
  if (c.OneHeaderFor.count() > 0) {
    capture.Give(0);
    ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
    capture.Pump(c.OneHeaderFor, false);  // the one header fills; what follows has no header
    ASSERT_EQ(capture.Returned.size(), 1u);
  }
  capture.QueueAll();
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  capture.Pump(c.Then);  // every header goes back as it comes: what waited comes first
  const auto stopCalled = TClock::now();
  ASSERT_EQ(driver.waveInStop(capture.Handle), 0u);
  ASSERT_EQ(driver.waveInReset(capture.Handle), 0u);
  capture.Drain();
  ASSERT_EQ(driver.waveInClose(capture.Handle), 0u);
  EXPECT_TRUE(LostStretches(capture.Notes).empty());
  const double ran = std::chrono::duration<double>(stopCalled - started).count();
  EXPECT_GT(Seconds(capture.Bytes.size(), c.Format), ran - 0.3);
  EXPECT_LT(Seconds(capture.Bytes.size(), c.Format), ran + 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PulseDriverSlow,
    testing::Values(TSlowCase{"HeadersLate", PcmFormat(1, 8000, 16), 100, 0ms, 1000ms, 800ms},
                    TSlowCase{"CaptureStalled", PcmFormat(2, 44100, 16), 1000, 3s, 0ms, 5000ms}),
    [](const testing::TestParamInfo<TSlowCase>& info) { return info.param.Name; });

// A client stalled for longer than the server keeps audio for it (here 200 ms): what the server
// drops meanwhile (PipeWire drops; PulseAudio, which hands the audio over in shared memory, may
// keep all of it) is told with its length, found against the clock less what the server still
// held: what was recorded and what was told lost make up the time capture ran.
TEST(PulseDriver, WhatTheServerDropsIsToldWithItsLength) {
  using TClock = std::chrono::steady_clock;
  const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  TPulseOptions options;
  options.FragmentMs = 50;
  options.MaxBufferedMs = 200;
  std::atomic<int> reads{0};
  options.BeforeRead = [&reads] {
    if (++reads == 3) std::this_thread::sleep_for(2500ms);
  };
  TPulseWaveInDriver driver(options);
  TCaptureFixture capture(driver, format, 100, 4);
  ASSERT_EQ(capture.Open(), 0u);
  capture.QueueAll();
  const auto started = TClock::now();
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  capture.Pump(3500ms);
  const auto stopCalled = TClock::now();
  ASSERT_EQ(driver.waveInStop(capture.Handle), 0u);
  ASSERT_EQ(driver.waveInReset(capture.Handle), 0u);
  capture.Drain();
  ASSERT_EQ(driver.waveInClose(capture.Handle), 0u);
  const auto lost = LostStretches(capture.Notes);
  double lostSeconds = 0;
  std::string told;
  for (const auto& [bytes, at] : lost) {
    lostSeconds += Seconds(bytes, format);
    told += " " + std::to_string(Seconds(bytes, format)) + " s at " + std::to_string(at);
    EXPECT_LE(at, capture.Bytes.size()) << told;
  }
  const double ran = std::chrono::duration<double>(stopCalled - started).count();
  std::printf("capture ran %.2f s, recorded %.2f s, told lost:%s\n", ran,
              Seconds(capture.Bytes.size(), format), told.empty() ? " none" : told.c_str());
  EXPECT_NEAR(Seconds(capture.Bytes.size(), format) + lostSeconds, ran, 0.35) << told;
  EXPECT_EQ(CountOf(capture.Notes, MM_WIM_ERROR, WAVERR_DEVICELOST), 0u);
}

// Whether stereo frames [from, from + count) of `recorded` are frames [from + offset, ...) of
// `played`, but for a server's rounding.
bool Follows(const std::vector<int16_t>& recorded, size_t from, size_t count,
             const std::vector<int16_t>& played, int64_t offset) {
  size_t differing = 0;
  for (size_t i = from; i < from + count; ++i) {
    const int64_t j = static_cast<int64_t>(i) + offset;
    if (j < 0 || 2 * static_cast<size_t>(j) + 1 >= played.size()) return false;
    differing += std::abs(recorded[2 * i] - played[2 * j]) > 2 ||
                 std::abs(recorded[2 * i + 1] - played[2 * j + 1]) > 2;
  }
  return differing <= count / 4;
}

// A client stalled for longer than the server keeps audio for it (here 1 s; a stall of 4 s after
// 1.5 s of capture): where audio is missing is told as its place in what was recorded, that is,
// after what the server kept through the stall, not where the client stopped reading, within
// half a second. The known source is seeded noise, played at 20 ms: where the recording stops
// following it is the gap.
// (PulseAudio, which hands the audio over in shared memory, may keep all of it: then nothing is
// missing, and nothing is told.)
TEST(PulseDriver, TellsWhereAudioIsMissingInWhatWasRecorded) {
  using TClock = std::chrono::steady_clock;
  const auto rate = pulsetest::SinkRate();
  ASSERT_TRUE(rate && (*rate == 44100 || *rate == 48000));
  const WAVEFORMATEX format = PcmFormat(2, *rate, 16);
  pulsetest::TNoisePlayer player(*rate, 20, 40.0);
  ASSERT_TRUE(player.Ready());
  ASSERT_TRUE(WaitUntil([&] {
    const auto heard = player.HeardFrame();
    return heard && *heard > *rate / 2;
  }));
  TPulseOptions options;
  options.MaxBufferedMs = 1000;
  std::atomic<TClock::rep> started{0};
  std::atomic<bool> stalled{false};
  options.BeforeRead = [&] {
    const auto since = TClock::now().time_since_epoch().count() - started.load();
    if (started.load() != 0 && since > std::chrono::nanoseconds(1500ms).count() &&
        !stalled.exchange(true)) {
      std::this_thread::sleep_for(4s);
    }
  };
  TPulseWaveInDriver driver(options);
  TCaptureFixture capture(driver, format, 500, 4);
  ASSERT_EQ(capture.Open(), 0u);
  capture.QueueAll();
  started = TClock::now().time_since_epoch().count();
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  capture.Pump(7500ms);
  ASSERT_EQ(driver.waveInStop(capture.Handle), 0u);
  ASSERT_EQ(driver.waveInReset(capture.Handle), 0u);
  capture.Drain();
  ASSERT_EQ(driver.waveInClose(capture.Handle), 0u);
  ASSERT_TRUE(stalled.load());

  std::vector<int16_t> recorded(capture.Bytes.size() / 2);
  std::memcpy(recorded.data(), capture.Bytes.data(), recorded.size() * 2);
  const size_t frames = recorded.size() / 2, window = *rate / 50;
  ASSERT_GT(frames, 4 * window);
  // Where the recording lies in what was played, every quarter of a second: the gap shows as the
  // largest jump, of more than a tenth of a second (a busy player's hiccups move it less).
  std::vector<std::pair<size_t, int64_t>> offsets;
  for (size_t at = window; at + window < frames; at += *rate / 4) {
    // Near where the last one was, up to a gap of five seconds later.
    const int64_t last = offsets.empty() ? 0 : offsets.back().second;
    const auto near = static_cast<size_t>(std::max<int64_t>(int64_t(at) + last - *rate / 2, 0));
    auto where = LocateInNoise(recorded, at, window, player.Noise(), offsets.empty() ? 0 : near,
                               offsets.empty() ? player.Noise().size() / 2 : near + 6 * *rate);
    if (where) offsets.emplace_back(at, static_cast<int64_t>(*where) - static_cast<int64_t>(at));
  }
  ASSERT_GT(offsets.size(), 4u) << "the recording is not what was played";
  const auto lost = LostStretches(capture.Notes);
  std::string told;
  for (const auto& [bytes, at] : lost) {
    told += " " + std::to_string(Seconds(bytes, format)) + " s at " +
            std::to_string(Seconds(at, format)) + " s";
  }
  auto jump = offsets.begin();
  for (auto at = offsets.begin(); at + 1 != offsets.end(); ++at) {
    if (std::llabs((at + 1)->second - at->second) > std::llabs((jump + 1)->second - jump->second)) {
      jump = at;
    }
  }
  if (std::llabs((jump + 1)->second - jump->second) <= static_cast<int64_t>(*rate / 10)) {
    EXPECT_TRUE(lost.empty()) << "nothing is missing, yet told:" << told;
    std::printf("the server kept all of the stall\n");
    return;
  }
  // The gap: where the recording stops following what came before it.
  size_t end = jump->first;
  while (end < (jump + 1)->first && Follows(recorded, end, window, player.Noise(), jump->second)) {
    end += window / 4;
  }
  const double gapAt = double(end) / *rate;
  const double gapSeconds = double((jump + 1)->second - jump->second) / *rate;
  std::printf("missing: %.2f s at %.2f s of %.2f s recorded; told:%s\n", gapSeconds, gapAt,
              double(frames) / *rate, told.c_str());
  ASSERT_FALSE(lost.empty()) << "a gap of " << gapSeconds << " s at " << gapAt << " s, not told";
  // PipeWire takes audio again somewhat before the stalled reader is back (half a second here,
  // when it keeps one second), and tells no client by how much: the place told is the sound of
  // the moment the reader was back, which lies that much after the gap there.
  const double within = pulsetest::ServerKind() == "pipewire" ? 0.6 : 0.5;
  EXPECT_NEAR(Seconds(lost.front().second, format), gapAt, within) << told;
  double toldSeconds = 0;
  for (const auto& stretch : lost) toldSeconds += Seconds(stretch.first, format);
  EXPECT_NEAR(toldSeconds, gapSeconds, 0.5) << told;
}

// A server that dies ends capture: the error (final), then every header back, the partly filled
// one with its bytes; stop, reset and close still work, and after a restart recording works.
TEST(PulseDriver, ALostServerEndsCaptureAndGivesEveryHeaderBack) {
  const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  TPulseWaveInDriver driver;
  {
    TCaptureFixture capture(driver, format, 300, 3);
    ASSERT_EQ(capture.Open(), 0u);
    capture.QueueAll();
    ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
    capture.Pump(800ms);
    const size_t before = capture.Notes.size();
    ASSERT_TRUE(pulsetest::Rig("kill"));
    capture.Pump(1000ms, false);
    size_t error = before;
    while (error < capture.Notes.size() && capture.Notes[error].Msg != MM_WIM_ERROR) ++error;
    ASSERT_LT(error, capture.Notes.size());
    EXPECT_EQ(capture.Notes[error].WParam, WAVERR_DEVICELOST);
    EXPECT_EQ(capture.Notes[error].LParam, 1u);
    // Headers returned between the kill and the error, and the rest after it; on a busy machine a
    // notice of audio lost may come among them.
    const auto headers = [&](size_t from, size_t to) {
      return std::count_if(capture.Notes.begin() + from, capture.Notes.begin() + to,
                           [](const TWaveNotification& n) { return n.Msg == MM_WIM_DATA; });
    };
    const auto headersOut = headers(before, error);
    std::string seen;
    for (size_t i = before; i < capture.Notes.size(); ++i) {
      seen += " " + std::to_string(capture.Notes[i].Msg);
    }
    EXPECT_EQ(headers(error + 1, capture.Notes.size()), 3 - headersOut)
        << "after the kill:" << seen;
    EXPECT_EQ(capture.PositionBytes(), capture.Bytes.size());
    EXPECT_EQ(driver.waveInStop(capture.Handle), 0u);
    EXPECT_EQ(driver.waveInReset(capture.Handle), 0u);
    EXPECT_EQ(driver.waveInClose(capture.Handle), 0u);
    capture.Drain();
    EXPECT_EQ(capture.Notes.back().Msg, MM_WIM_CLOSE);
    EXPECT_EQ(CountOf(capture.Notes, MM_WIM_ERROR, WAVERR_DEVICELOST), 1u);
  }
  ASSERT_TRUE(pulsetest::Rig("start"));
  pulsetest::TBackgroundTone tone(440, 1.5);
  ASSERT_TRUE(pulsetest::WaitForPlayer());
  TCaptureFixture again(driver, format, 200, 2);
  ASSERT_EQ(again.Open(), 0u);
  again.QueueAll();
  ASSERT_EQ(driver.waveInStart(again.Handle), 0u);
  again.Pump(1000ms);
  ASSERT_EQ(driver.waveInReset(again.Handle), 0u);
  again.Drain();
  ASSERT_EQ(driver.waveInClose(again.Handle), 0u);
  EXPECT_GT(again.Bytes.size(), 3200u);
}

// A server that stops answering while connected (hung, not gone): the calls that wait for it
// return within the operation timeout, and capture ends as for a lost server, every header
// back.
TEST(PulseDriver, AHungServerEndsCaptureWithinTheTimeout) {
  const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
  TPulseOptions options;
  options.OperationTimeout = 500ms;
  TPulseWaveInDriver driver(options);
  TCaptureFixture capture(driver, format, 100, 3);
  ASSERT_EQ(capture.Open(), 0u);
  capture.QueueAll();
  ASSERT_EQ(driver.waveInStart(capture.Handle), 0u);
  capture.Pump(300ms);
  ASSERT_TRUE(pulsetest::Rig("freeze"));
  const auto began = std::chrono::steady_clock::now();
  const MMRESULT stopped = driver.waveInStop(capture.Handle);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(pulsetest::Rig("thaw"));
  EXPECT_EQ(stopped, 0u);
  EXPECT_GE(took, 400ms);   // it did wait for the server
  EXPECT_LT(took, 2500ms);  // and gave up after its own timeout, not the default one
  capture.Drain();
  EXPECT_EQ(CountOf(capture.Notes, MM_WIM_ERROR, WAVERR_DEVICELOST), 1u);
  EXPECT_EQ(capture.PositionBytes(), capture.Bytes.size());
  // Every header came back with the error: the handle closes without a reset.
  EXPECT_EQ(driver.waveInClose(capture.Handle), 0u);
  capture.Drain();
  EXPECT_EQ(capture.Notes.back().Msg, MM_WIM_CLOSE);
}
