// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestKit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include "RunProgram.h"
#endif

// Wires a recorder to a simulated driver so that device calls and recorder events share one log,
// which the filters then split by prefix. Producing makes the driver fill buffers, and pumping the
// queue afterwards lets the recorder act on them. PatternBytes gives the content to compare with,
// and python3's wave module serves as a second reader of the files, at once or, on Windows, later
// from a shared folder.
TRig::TRig(bool WithOnError)
    : Driver(std::make_shared<TSimulatedWaveInDriver>()),
      Recorder(std::make_unique<TTestRecorder>()) {
  Recorder->SetDriver(Driver);
  Recorder->SetCloseTimeout(std::chrono::milliseconds(50));
  // The handlers keep a plain pointer, which holds because the rig's own Driver outlives the
  // recorder.
  auto* driver = Driver.get();
  Recorder->OnActivate = [this, driver](TObject*) {
    ++Activations;
    driver->Note("OnActivate");
  };
  Recorder->OnDeactivate = [this, driver](TObject*) {
    ++Deactivations;
    driver->Note("OnDeactivate");
  };
  Recorder->OnPause = [driver](TObject*) { driver->Note("OnPause"); };
  Recorder->OnResume = [driver](TObject*) { driver->Note("OnResume"); };
  Recorder->OnLevel = [driver](TObject*, int32_t Level) {
    driver->Note("OnLevel " + std::to_string(Level));
  };
  if (WithOnError) {
    // The recorder itself, not the pointer that owns it: a recording still open when the rig goes
    // reports the error of its close while that pointer is already empty.
    Recorder->OnError = [this, driver, recorder = Recorder.get()](TObject*) {
      ++Errors;
      ErrorCodes.push_back(recorder->LastError());
      driver->Note("OnError " + std::to_string(recorder->LastError()));
    };
  }
}

// Members die in reverse order, so ErrorCodes, declared after Recorder, would go first, while
// OnError can still write to it during the recorder's destruction.
TRig::~TRig() { Recorder.reset(); }

TSimulatedWaveInDriver::TProduced TRig::ProduceAndPump(uint64_t Count) {
  auto produced = Driver->Produce(Count);
  Pump();
  return produced;
}

namespace {

bool StartsWithAny(const std::string& Text, const std::vector<std::string>& Prefixes) {
  for (const auto& prefix : Prefixes) {
    // With start 0, rfind compares at the beginning of the text only. An empty prefix matches
    // every entry.
    if (Text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

// An empty list of prefixes keeps the whole log here, whereas in LogOnly it keeps nothing.
std::vector<std::string> TRig::LogWithout(const std::vector<std::string>& Prefixes) const {
  std::vector<std::string> kept;
  for (const auto& entry : Driver->Log()) {
    if (!StartsWithAny(entry, Prefixes)) kept.push_back(entry);
  }
  return kept;
}

std::vector<std::string> TRig::LogOnly(const std::vector<std::string>& Prefixes) const {
  std::vector<std::string> kept;
  for (const auto& entry : Driver->Log()) {
    if (StartsWithAny(entry, Prefixes)) kept.push_back(entry);
  }
  return kept;
}

std::vector<uint8_t> PatternBytes(uint64_t From, uint64_t Count) {
  std::vector<uint8_t> bytes(Count);
  for (uint64_t i = 0; i < Count; ++i) bytes[i] = TSimulatedWaveInDriver::PatternByte(From + i);
  return bytes;
}

#ifdef _WIN32

std::string CheckWithPythonWave(const std::vector<std::string>& Files,
                                const std::vector<uint64_t>& FrameCounts) {
  namespace fs = std::filesystem;
  const char* later = std::getenv("TIRSOLET_CHECK_LATER");
  if (later == nullptr || *later == '\0') return "TIRSOLET_CHECK_LATER names no folder";
  std::error_code error;
  fs::create_directories(later, error);
  if (error) return std::string("cannot make ") + later + ": " + error.message();
  // Each file under a name of its own: the number of files handed over so far, and its name.
  std::ofstream list(fs::path(later) / "expected.txt", std::ios::app);
  for (size_t i = 0; i < Files.size(); ++i) {
    // Counted anew for each file, so equal names from different folders stay apart. The list
    // itself is already there, so the first copy is number 1.
    const auto count = std::distance(fs::directory_iterator(later), fs::directory_iterator());
    const fs::path copy =
        fs::path(later) / (std::to_string(count) + "-" + fs::path(Files[i]).filename().string());
    if (!fs::copy_file(Files[i], copy, error))
      return "cannot copy " + Files[i] + ": " + error.message();
    list << copy.filename().string() << ' ' << FrameCounts[i] << '\n';
  }
  // A failed open or write of the list leaves the stream in a failed state, which shows here.
  if (!list.flush()) return "cannot write the list of files to check";
  return "";
}

#else

std::string CheckWithPythonWave(const std::vector<std::string>& Files,
                                const std::vector<uint64_t>& FrameCounts) {
  TempFolder dir;
  const std::string script = dir.File("check.py");
  {
    // The block closes the stream, so the whole script is on disk before python3 reads it.
    std::ofstream out(script);
    // Each file is tried on its own, so one unreadable file does not hide the others. The bytes
    // are counted as well as the frames: 10 frames of 16-bit stereo must give 40 bytes.
    out << "import sys, wave\n"
           "bad = []\n"
           "args = sys.argv[1:]\n"
           "for name, frames in zip(args[0::2], args[1::2]):\n"
           "    try:\n"
           "        with wave.open(name, 'rb') as w:\n"
           "            data = w.readframes(w.getnframes())\n"
           "            if w.getnframes() != int(frames) or len(data) != int(frames) * "
           "w.getsampwidth() * w.getnchannels():\n"
           "                bad.append('%s: %d frames, expected %s' % (name, w.getnframes(), "
           "frames))\n"
           "    except Exception as e:\n"
           "        bad.append('%s: %s' % (name, e))\n"
           "print('\\n'.join(bad))\n";
  }
  // The script takes its arguments in pairs, name then frame count, so FrameCounts needs an entry
  // for every file.
  std::vector<std::string> argv{"python3", script};
  for (size_t i = 0; i < Files.size(); ++i) {
    argv.push_back(Files[i]);
    argv.push_back(std::to_string(FrameCounts[i]));
  }
  const ProgramResult run = RunProgram(argv);
  std::string output = run.Output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // The script prints a bare newline when all is well, which the loop above strips to "". A run
  // that failed without a word would look the same, so it gets a text of its own.
  if (!run.Succeeded() && output.empty()) output = "python3 failed";
  return output;
}

#endif
