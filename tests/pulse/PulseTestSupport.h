// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the tests that record from the private PulseAudio server: driving the rig, playing
// tones in the background, and looking at the recorded signal.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "Tones.h"
#include "WaitUntil.h"
#include "WaveImage.h"
#include "wave/WaveUtils.h"

namespace pulsetest {

// The test kit's tone helpers, where these tests have always found them.
using ::FirstChannel;
using ::PcmFormat;
using ::Peak;
using ::Power;
using ::TonesPer10Ms;

inline std::string RigScript() { return TIRSOLET_PULSE_RIG; }

// DIR of an address unix:DIR/pulse/native, the form the rig's servers have; "" for any other.
inline std::string DirOfServer(const std::string& address) {
  const std::string prefix = "unix:", suffix = "/pulse/native";
  if (address.size() <= prefix.size() + suffix.size() || address.rfind(prefix, 0) != 0 ||
      address.compare(address.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  return address.substr(prefix.size(), address.size() - prefix.size() - suffix.size());
}
// The directory of the rig whose server the test runs against (PULSE_SERVER), read at the first
// use: tests that point PULSE_SERVER elsewhere for a while drive no rig meanwhile.
inline const std::string& RuntimeDir() {
  static const std::string dir = [] {
    const char* server = std::getenv("PULSE_SERVER");
    return DirOfServer(server != nullptr ? server : "");
  }();
  return dir;
}

// The kind of server the rig runs ("pulseaudio" or "pipewire"), as the rig noted it.
inline std::string ServerKind() {
  std::string kind = ReadWholeFile(RuntimeDir() + "/kind");
  while (!kind.empty() && std::isspace(static_cast<unsigned char>(kind.back()))) kind.pop_back();
  return kind.empty() ? "pulseaudio" : kind;
}

// Runs "pulse-rig.sh COMMAND DIR ARGS..."; true when it succeeded.
inline bool Rig(const std::string& command, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{RigScript(), command, RuntimeDir()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv).Succeeded();
}

struct TToneStep {
  double Hz;
  double Seconds;
};

// How sines one after the other are played: close to when they are given to the sink (a low
// latency), or steadily (a second buffered in the server), for tests that judge the signal's
// continuity on a busy machine, where a low-latency player runs dry now and then.
enum class TPlayback { Close, Steady };

// Plays into the server's sink from a thread of its own: a sine, or sines one after the other.
// Done() tells when the player has ended, that is, when the server has played all of it; the
// destructor waits for that.
class TBackgroundTone {
 public:
  TBackgroundTone(double hz, double seconds, double volume = 0.5)
      : FThread([=, this] {
          Rig("tone", {std::to_string(hz), std::to_string(seconds), std::to_string(volume)});
          FDone = true;
        }) {}
  TBackgroundTone(const std::vector<TToneStep>& steps, double volume = 0.5,
                  TPlayback playback = TPlayback::Close)
      : FThread([=, this] {
          std::vector<std::string> args{std::to_string(volume)};
          for (const TToneStep& step : steps) {
            args.push_back(std::to_string(step.Hz) + ":" + std::to_string(step.Seconds));
          }
          Rig(playback == TPlayback::Steady ? "steady-tones" : "tones", args);
          FDone = true;
        }) {}
  ~TBackgroundTone() { FThread.join(); }
  bool Done() const { return FDone; }

 private:
  std::atomic<bool> FDone{false};
  std::thread FThread;  // after FDone, which it uses
};

// What a program printed, or nullopt when it failed.
inline std::optional<std::string> Output(const std::vector<std::string>& argv) {
  ProgramResult run = RunProgram(argv);
  if (!run.Succeeded()) return std::nullopt;
  return std::move(run.Output);
}

// What pactl prints, in the C locale (its texts are matched).
inline std::optional<std::string> Pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env", "LC_ALL=C", "pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Output(argv);
}

// The description of the server's default source as the server itself gives it (pactl), which
// differs between servers; "" when it cannot be read.
inline std::string DefaultSourceDescription() {
  auto name = Pactl({"get-default-source"});
  auto sources = Pactl({"list", "sources"});
  if (!name || !sources) return "";
  while (!name->empty() && std::isspace(static_cast<unsigned char>(name->back()))) name->pop_back();
  size_t block = sources->find("Name: " + *name + "\n");
  if (block == std::string::npos) return "";
  size_t line = sources->find("Description: ", block);
  if (line == std::string::npos) return "";
  line += std::strlen("Description: ");
  return sources->substr(line, sources->find('\n', line) - line);
}

// The rate of the rig's sink ("fake"), from its line in `pactl list short sinks` ("... s16le 2ch
// 44100Hz ..."): what a recording compared sample for sample with what is played must use.
inline std::optional<uint32_t> SinkRate() {
  auto sinks = Pactl({"list", "short", "sinks"});
  if (!sinks) return std::nullopt;
  size_t line = sinks->find("\tfake\t");
  if (line == std::string::npos) return std::nullopt;
  const std::string text = sinks->substr(line, sinks->find('\n', line) - line);
  size_t hz = text.rfind("Hz");
  if (hz == std::string::npos) return std::nullopt;
  size_t begin = text.find_last_of(" \t", hz);
  return static_cast<uint32_t>(std::strtoul(text.c_str() + begin + 1, nullptr, 10));
}

// The properties of every record stream of the server (pactl list source-outputs), one text
// block per stream.
inline std::vector<std::string> SourceOutputs() {
  std::vector<std::string> blocks;
  auto text = Pactl({"list", "source-outputs"});
  if (!text) return blocks;
  const std::string head = "Source Output #";
  for (size_t at = text->find(head); at != std::string::npos;) {
    size_t next = text->find(head, at + head.size());
    blocks.push_back(text->substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  return blocks;
}

// The strongest frequency between 50 Hz and the lower of 4 kHz and Nyquist: a coarse scan in
// 10 Hz steps, then 1 Hz steps around the best.
inline double DominantFrequency(const std::vector<double>& samples, double rate) {
  auto best = [&](double from, double to, double step) {
    double bestHz = from, bestPower = -1.0;
    for (double hz = from; hz <= to; hz += step) {
      double power = Power(samples, rate, hz);
      if (power > bestPower) bestPower = power, bestHz = hz;
    }
    return bestHz;
  };
  double coarse = best(50.0, std::min(4000.0, rate / 2 - 10.0), 10.0);
  return best(coarse - 10.0, coarse + 10.0, 1.0);
}

// The samples from `from` to `to` seconds.
inline std::vector<double> Slice(const std::vector<double>& samples, double rate, double from,
                                 double to) {
  size_t begin = std::min(samples.size(), static_cast<size_t>(from * rate));
  size_t end = std::min(samples.size(), static_cast<size_t>(to * rate));
  return {samples.begin() + begin, samples.begin() + end};
}

// Waits until something plays into the server's sink (a playback stream exists); false after
// ten seconds, which only a stuck machine takes.
inline bool WaitForPlayer() {
  return WaitUntil(
      [] {
        auto streams = Pactl({"list", "short", "sink-inputs"});
        return streams && !streams->empty();
      },
      std::chrono::seconds(10));
}

// How far ahead of what is heard the server's sink has already played what it was given (its
// latency, as pactl reports it). A player ends when the sink has taken all of its sound; a sink
// that plays ahead, as PulseAudio's null sink does, may still take back what it played until it
// is heard, and hands it to its monitor's recorders only then.
inline std::chrono::milliseconds SinkAhead() {
  auto sinks = Pactl({"list", "sinks"});
  if (!sinks) return std::chrono::milliseconds(0);
  size_t block = sinks->find("Name: fake\n");
  size_t line = block == std::string::npos ? block : sinks->find("\tLatency: ", block);
  if (line == std::string::npos) return std::chrono::milliseconds(0);
  const long usec = std::strtol(sinks->c_str() + line + std::strlen("\tLatency: "), nullptr, 10);
  return std::chrono::milliseconds(usec / 1000 + 1);
}

// Waits until a player's sound reaches the sink's monitor, that is the recorders: until the
// player's stream exists, and then the sink's latency, by which the sink's output (and its
// monitor) trails what it is given. False when no player came.
inline bool WaitUntilHeard() {
  if (!WaitForPlayer()) return false;
  std::this_thread::sleep_for(SinkAhead());
  return true;
}

// The peak of the first channel that the server itself gives a sine at `volume` recorded in
// `format` (parec); -1 when it cannot be measured. Levels depend on the server's own
// conversions, its mono down-mix for one: a recording is compared against this.
inline double ServerPeakOfTone(const WAVEFORMATEX& format, double volume = 0.5) {
  TBackgroundTone tone(440, 1.0, volume);
  if (!WaitForPlayer()) return -1.0;
  const double seconds = 0.6;
  const size_t bytes = static_cast<size_t>(format.nAvgBytesPerSec * seconds) / format.nBlockAlign *
                       format.nBlockAlign;
  // parec records until it is interrupted: for a little longer than wanted.
  TempFolder folder;
  const std::string file = folder / "tone.raw";
  RunProgram({"timeout", "-s", "INT", std::to_string(seconds + 0.4), "parec", "--raw",
              "--latency-msec=50",
              std::string("--format=") + (format.wBitsPerSample == 8 ? "u8" : "s16le"),
              "--rate=" + std::to_string(format.nSamplesPerSec),
              "--channels=" + std::to_string(format.nChannels), file});
  std::vector<uint8_t> output = ReadFileBytes(file);
  if (output.size() < bytes) return -1.0;
  output.resize(bytes);
  auto samples = FirstChannel(output, format);
  return Peak(Slice(samples, format.nSamplesPerSec, seconds / 2, seconds));
}

// How many milliseconds of `tones` (as TonesPer10Ms gives them) are `hz`.
inline double MsOf(const std::vector<double>& tones, double hz) {
  return 10.0 * std::count(tones.begin(), tones.end(), hz);
}

// Milliseconds from the first 10 ms of `hz` in `tones` to the end of its last: how long that tone
// lasts, gaps of a busy player included; 0 when it is not there.
inline double SpanMsOf(const std::vector<double>& tones, double hz) {
  auto first = std::find(tones.begin(), tones.end(), hz);
  if (first == tones.end()) return 0.0;
  auto last = std::find(tones.rbegin(), tones.rend(), hz).base();
  return 10.0 * static_cast<double>(last - first);
}

}  // namespace pulsetest
