// SPDX-License-Identifier: GPL-3.0-or-later
// How much audio a recording misses at its end (Stop) and at a pause, on a private server of
// the rig (PulseAudio, or PipeWire with its PulseAudio front end).
//
// How it is measured: the rig's sink plays a long stretch of seeded white noise (stereo, 16 bit,
// at the sink's own rate, `paplay --latency-msec=20`). A reference client (`parec
// --latency-msec=5`, raw, same format) records the sink's monitor all along, and every chunk it
// delivers is stamped with the time it arrived. The recorder records the same monitor in the
// same format. Being noise, any 20 ms of the recorder's file occur at exactly one place in the
// reference, which tells when the source captured them. The audio missing at a stop is what the
// reference had received by the moment StopRecording was called, less what the file holds up
// to its last frame, in milliseconds; at a pause the same with the last frame before the pause
// and the moment Paused was set. A negative figure means the file holds audio that reached the
// reference only after that moment (the reference is itself late by up to its 5 ms fragment).
// Also shown: how long StopRecording and Paused := true took, and for the pause runs how far
// the audio after the pause starts from the moment Paused := false was set (negative: the
// file holds audio from before the resume, that is, from the pause).
//
//   bench_pulse_tail [--server pulseaudio|pipewire] [--runs N]     (defaults: pulseaudio, 12)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Noise.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "WaveImage.h"
#include "capture/WaveRecorders.h"
#include "tests/pulse/PulseTestSupport.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

bool Rig(const std::string& command, const std::string& dir, const std::string& server = "") {
  std::vector<std::string> argv{TIRSOLET_PULSE_RIG, command, dir};
  if (!server.empty()) argv.push_back(server);
  return RunProgram(argv).Succeeded();
}

void WriteLe(std::ofstream& file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file.put(static_cast<char>(value >> (8 * i)));
}

// The seeded noise of the test kit (Noise.h) as a WAV file.
bool WriteNoise(const std::string& path, uint32_t rate, double seconds) {
  std::ofstream file(path, std::ios::binary);
  const auto frames = static_cast<uint32_t>(rate * seconds);
  const uint32_t bytes = frames * 4;
  file.write("RIFF", 4);
  WriteLe(file, 36 + bytes, 4);
  file.write("WAVEfmt ", 8);
  WriteLe(file, 16, 4);
  WriteLe(file, 1, 2);
  WriteLe(file, 2, 2);
  WriteLe(file, rate, 4);
  WriteLe(file, rate * 4, 4);
  WriteLe(file, 4, 2);
  WriteLe(file, 16, 2);
  file.write("data", 4);
  WriteLe(file, bytes, 4);
  for (int16_t sample : SeededNoise(frames)) WriteLe(file, static_cast<uint16_t>(sample), 2);
  return static_cast<bool>(file);
}

// The reference recording: interleaved stereo frames, with the moments its chunks arrived.
class TReference {
 public:
  // False, with the reason on standard error, when parec could not start.
  bool Start(uint32_t rate, int latencyMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "pipe: %s\n", std::strerror(errno));
      return false;
    }
    const bool started = FParec.Start(
        {"parec", "--raw", "--latency-msec=" + std::to_string(latencyMs), "--device=fake.monitor",
         "--format=s16le", "--rate=" + std::to_string(rate), "--channels=2"},
        {.OwnGroup = true, .OutputFd = fds[1]});
    close(fds[1]);
    FFd = fds[0];
    if (!started) {
      std::fprintf(stderr, "%s\n", FParec.Error().c_str());
      return false;
    }
    FReader = std::thread([this] { Read(); });
    return true;
  }
  ~TReference() {
    FParec.Stop();
    if (FReader.joinable()) FReader.join();
    if (FFd >= 0) close(FFd);
  }

  // Frames received up to `moment`.
  size_t FramesAt(TClock::time_point moment) {
    std::lock_guard<std::mutex> guard(FLock);
    size_t frames = 0;
    for (const auto& [at, count] : FArrivals) {
      if (at > moment) break;
      frames = count;
    }
    return frames;
  }
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> guard(FLock);
    return FSamples;
  }

 private:
  void Read() {
    std::vector<char> chunk(65536);
    std::string pending;
    while (true) {
      ssize_t count = read(FFd, chunk.data(), chunk.size());
      if (count <= 0) return;
      auto now = TClock::now();
      pending.append(chunk.data(), static_cast<size_t>(count));
      const size_t whole = pending.size() / 4 * 4;
      std::lock_guard<std::mutex> guard(FLock);
      for (size_t at = 0; at < whole; at += 2) {
        FSamples.push_back(
            static_cast<int16_t>(uint8_t(pending[at]) | uint8_t(pending[at + 1]) << 8));
      }
      pending.erase(0, whole);
      FArrivals.emplace_back(now, FSamples.size() / 2);
    }
  }

  BackgroundProgram FParec;
  int FFd = -1;
  std::thread FReader;
  std::mutex FLock;
  std::vector<int16_t> FSamples;
  std::vector<std::pair<TClock::time_point, size_t>> FArrivals;
};

// The 16-bit samples of a recording, as the test kit's reader finds them.
std::vector<int16_t> DataChunk(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWaveFile(path).Data;
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

// Whether file frame i and reference frame i + offset hold the same audio.
bool Same(const std::vector<int16_t>& file, size_t i, const std::vector<int16_t>& reference,
          int64_t offset) {
  const int64_t r = static_cast<int64_t>(i) + offset;
  if (i >= file.size() / 2 || r < 0 || static_cast<size_t>(r) >= reference.size() / 2) return false;
  return std::abs(file[2 * i] - reference[2 * r]) <= 2 &&
         std::abs(file[2 * i + 1] - reference[2 * r + 1]) <= 2;
}

// Whether the file stops following the reference at frame i: most of the next 16 frames,
// walking in `step`'s direction, differ.
bool Departs(const std::vector<int16_t>& file, size_t i, const std::vector<int16_t>& reference,
             int64_t offset, int step) {
  int differing = 0;
  for (int k = 0; k < 16; ++k) {
    const int64_t j = static_cast<int64_t>(i) + step * k;
    differing += j < 0 || !Same(file, static_cast<size_t>(j), reference, offset);
  }
  return differing >= 12;
}

// The run of frames around `from` where the file follows the reference at `offset`:
// [first, end).
size_t RunEnd(const std::vector<int16_t>& file, size_t from, const std::vector<int16_t>& reference,
              int64_t offset) {
  size_t i = from;
  while (i < file.size() / 2 && !Departs(file, i, reference, offset, 1)) ++i;
  return i;
}
size_t RunStart(const std::vector<int16_t>& file, size_t from,
                const std::vector<int16_t>& reference, int64_t offset) {
  size_t i = from;
  while (i > 0 && !Departs(file, i - 1, reference, offset, -1)) --i;
  return i;
}

// A recorder driven the way the application drives it, its events dispatched from a loop.
class TRecorder {
 public:
  explicit TRecorder(TPCMFormat format) {
    FRecorder.SetPCMFormat(format);
    FRecorder.OnActivate = [this](TObject*) { FActive = true; };
    FRecorder.OnError = [this](TObject*) {
      std::fprintf(stderr, "recorder error: %s\n", FRecorder.LastErrorText().c_str());
    };
  }
  bool Start(const std::string& path) {
    FActive = false;
    return FRecorder.StartFileRecording(path) && Pump(std::chrono::seconds(3), true);
  }
  bool Pump(TClock::duration duration, bool untilActive = false) {
    auto until = TClock::now() + duration;
    while (TClock::now() < until && !(untilActive && FActive)) {
      pollfd wake{FRecorder.CallbackQueue().WakeFd(), POLLIN, 0};
      poll(&wake, 1, 5);
      FRecorder.CallbackQueue().DispatchPending();
    }
    return FActive;
  }
  TStockAudioRecorder& Recorder() { return FRecorder; }

 private:
  TStockAudioRecorder FRecorder;
  bool FActive = false;
};

struct TFigures {
  std::vector<double> Values;
  void Add(double value) { Values.push_back(value); }
  void Print(const char* what) const {
    if (Values.empty()) {
      std::printf("  %-52s no measurement\n", what);
      return;
    }
    std::vector<double> sorted = Values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %-52s median %7.1f ms  (min %7.1f, max %7.1f, %zu runs)\n", what,
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string server = "pulseaudio";
  int runs = 12;
  int playerMs = 20, referenceMs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--server") == 0) server = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--player-latency") == 0) playerMs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--reference-latency") == 0) {
      referenceMs = std::max(1, std::atoi(argv[i + 1]));
    }
  }
  const TempFolder folder;
  const std::string& dir = folder.Path();
  if (!Rig("start", dir, server)) {
    std::fprintf(stderr, "could not start the %s rig in %s\n", server.c_str(), dir.c_str());
    return 1;
  }
  setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);

  int status = 1;
  const auto sinkRate = pulsetest::SinkRate();
  const std::string noise = dir + "/noise.wav";
  const double recordSeconds = 0.6, pauseSeconds = 0.4;
  const double playSeconds = 4.0 + runs * (2 * recordSeconds + pauseSeconds + 1.5) * 2;
  if (!sinkRate || (*sinkRate != 44100 && *sinkRate != 48000)) {
    std::fprintf(stderr, "the sink's rate is not one the recorder records in stereo 16 bit\n");
  } else if (!WriteNoise(noise, *sinkRate, playSeconds)) {
    std::fprintf(stderr, "could not write %s\n", noise.c_str());
  } else {
    const size_t rate = *sinkRate;
    TReference reference;
    BackgroundProgram player;
    bool ready = reference.Start(*sinkRate, referenceMs);
    std::vector<std::string> play{"paplay", noise};
    if (playerMs > 0) play.insert(play.begin() + 1, "--latency-msec=" + std::to_string(playerMs));
    if (ready && !player.Start(play, {.OwnGroup = true})) {
      std::fprintf(stderr, "%s\n", player.Error().c_str());
      ready = false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const TPCMFormat format = rate == 44100 ? Stereo16bit44100Hz : Stereo16bit48000Hz;
    const double framesPerMs = rate / 1000.0;
    // The recording times vary over 200 ms, so that the stops fall at every point of the
    // server's fragments.
    auto recordTime = [&](int run) {
      return std::chrono::duration_cast<TClock::duration>(
          std::chrono::duration<double>(recordSeconds + (run * 73 % 200) / 1000.0));
    };
    const auto pauseTime =
        std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(pauseSeconds));
    const size_t window = static_cast<size_t>(20 * framesPerMs);
    TFigures stopMissing, stopCall, pauseMissing, pauseCall, resumeStart, junk;
    int unmatched = 0;

    for (int run = 0; ready && run < runs; ++run) {
      // A recording stopped while the noise plays.
      {
        const std::string path = dir + "/stop.wav";
        TRecorder recorder(format);
        if (!recorder.Start(path)) break;
        recorder.Pump(recordTime(run));
        auto asked = TClock::now();
        recorder.Recorder().StopRecording();
        stopCall.Add(Ms(TClock::now() - asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reference catches up
        const auto file = DataChunk(path);
        const auto samples = reference.Samples();
        const size_t atStop = reference.FramesAt(asked);
        const size_t frames = file.size() / 2;
        auto at = frames >= window
                      ? LocateInNoise(file, frames - window, window, samples,
                                      atStop - std::min(atStop, 2 * rate), atStop + rate / 2)
                      : std::nullopt;
        if (at) {
          stopMissing.Add((double(atStop) - double(*at + window)) / framesPerMs);
        } else {
          ++unmatched;
        }
      }
      // A recording paused and resumed while the noise plays, then stopped.
      {
        const std::string path = dir + "/pause.wav";
        TRecorder recorder(format);
        if (!recorder.Start(path)) break;
        recorder.Pump(recordTime(run));
        auto paused = TClock::now();
        recorder.Recorder().SetPaused(true);
        pauseCall.Add(Ms(TClock::now() - paused));
        recorder.Pump(pauseTime);
        auto resumed = TClock::now();
        recorder.Recorder().SetPaused(false);
        recorder.Pump(recordTime(run));
        recorder.Recorder().StopRecording();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto file = DataChunk(path);
        const auto samples = reference.Samples();
        const size_t atPause = reference.FramesAt(paused);
        const size_t atResume = reference.FramesAt(resumed);
        // The part before the pause, aligned by a window 50 ms in.
        const size_t in1 = window * 5 / 2;
        auto first = LocateInNoise(file, in1, window, samples,
                                   atPause - std::min(atPause, 3 * rate), atPause);
        if (!first) {
          ++unmatched;
          continue;
        }
        const int64_t offset1 = int64_t(*first) - int64_t(in1);
        const size_t end1 = RunEnd(file, in1, samples, offset1);
        pauseMissing.Add((double(atPause) - double(int64_t(end1) + offset1)) / framesPerMs);
        // The part after it, aligned by a window 20 ms after the end of the first.
        const size_t in2 = end1 + window;
        auto second = LocateInNoise(file, in2, window, samples,
                                    atPause - std::min(atPause, size_t(rate)), atResume + rate);
        if (!second) {
          ++unmatched;
          continue;
        }
        const int64_t offset2 = int64_t(*second) - int64_t(in2);
        const size_t start2 = RunStart(file, in2, samples, offset2);
        resumeStart.Add((double(int64_t(start2) + offset2) - double(atResume)) / framesPerMs);
        junk.Add((start2 - end1) / framesPerMs);
      }
    }
    player.Stop();

    std::printf("Audio missing at the end of a recording and at a pause, %s rig\n", server.c_str());
    std::printf(
        "(seeded noise, %u Hz stereo 16 bit, played with paplay %s; the recorder's\n"
        " file located in a parec --latency-msec=%d reference by its 20 ms of noise, against what\n"
        " the reference had received at the moment of the call; negative: audio after it)\n",
        *sinkRate,
        playerMs > 0 ? ("--latency-msec=" + std::to_string(playerMs)).c_str()
                     : "at its default latency",
        referenceMs);
    stopMissing.Print("missing at StopRecording");
    pauseMissing.Print("missing at Paused := true");
    resumeStart.Print("audio after the pause starts, from Paused := false");
    junk.Print("audio between the parts that is in neither");
    stopCall.Print("StopRecording took");
    pauseCall.Print("Paused := true took");
    if (unmatched > 0) std::printf("  %d parts could not be located in the reference\n", unmatched);
    status = stopMissing.Values.empty() ? 1 : 0;
  }
  Rig("stop", dir);
  return status;
}
