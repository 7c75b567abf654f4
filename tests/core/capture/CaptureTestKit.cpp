// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTestKit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// The rig and the recorder work on the same simulated driver, and each handler writes its event
// into that driver's log, so a test can check their order against the other entries there. The
// handlers that count capture the rig's address, so a rig must stay where it was built.
TRig::TRig(bool WithOnError)
    : Driver(std::make_shared<TSimulatedWaveInDriver>()),
      Recorder(std::make_unique<TTestRecorder>()) {
  Recorder->SetDriver(Driver);
  Recorder->SetCloseTimeout(std::chrono::milliseconds(50));
  // A plain pointer is enough for the handlers, since the rig's own shared pointer keeps the
  // driver alive as long as the recorder.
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
  // Without this handler Errors stays 0 and ErrorCodes stays empty even when the recorder fails.
  if (WithOnError) {
    Recorder->OnError = [this, driver](TObject*) {
      ++Errors;
      // The code is read inside the handler, so each entry is the one that held at that very
      // event.
      ErrorCodes.push_back(Recorder->LastError());
      driver->Note("OnError " + std::to_string(Recorder->LastError()));
    };
  }
}

// The recorder goes first, while all the rig's members still exist: handlers that run as it is
// destroyed use the counters and the driver.
TRig::~TRig() { Recorder.reset(); }

// Pump runs after the audio is produced, and the result is what Produce reported, from before that
// pump.
TSimulatedWaveInDriver::TProduced TRig::ProduceAndPump(uint64_t Count) {
  auto produced = Driver->Produce(Count);
  Pump();
  return produced;
}

namespace {

// An empty list matches nothing, so LogWithout({}) keeps the whole log and LogOnly({}) keeps none
// of it. Searching backwards from position 0 compares the start of the text only.
bool StartsWithAny(const std::string& Text, const std::vector<std::string>& Prefixes) {
  for (const auto& prefix : Prefixes) {
    if (Text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Little-endian: the bytes 2C 01 00 00 give 300. The top byte is widened to unsigned first,
// because from 0x80 up it would not fit a signed int after the shift. The caller must make sure
// that four bytes are there.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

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

// A strict reader: the first broken rule stops it, with Valid left unset and the reason in
// Problem, while the fields read so far stay filled in.
TWaveImage ReadWaveImage(const std::vector<uint8_t>& b) {
  TWaveImage image;
  auto fail = [&](const std::string& why) {
    image.Problem = why;
    return image;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return fail("no RIFF WAVE header");
  }
  image.RiffSize = U32(b, 4);
  // The RIFF size leaves out its own 8-byte header. With an 18-byte fmt chunk and 40000 bytes of
  // data the file has 40046 bytes and the field says 40038. The sum is made in 64 bits so that a
  // size near the 32-bit limit can't wrap.
  if (uint64_t{image.RiffSize} + 8 != b.size()) return fail("RIFF size does not match the length");
  size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= b.size()) {
    const std::string id(reinterpret_cast<const char*>(b.data() + at), 4);
    const uint32_t size = U32(b, at + 4);
    const size_t body = at + 8;
    // Checked before the body is read, as the size comes from the file itself.
    if (body + size > b.size()) return fail("chunk " + id + " runs past the end");
    if (id == "fmt ") {
      if (size < 16) return fail("fmt chunk too small");
      image.FmtSize = size;
      image.Format.wFormatTag = U16(b, body);
      image.Format.nChannels = U16(b, body + 2);
      image.Format.nSamplesPerSec = U32(b, body + 4);
      image.Format.nAvgBytesPerSec = U32(b, body + 8);
      image.Format.nBlockAlign = U16(b, body + 12);
      image.Format.wBitsPerSample = U16(b, body + 14);
      // A 16-byte fmt chunk ends before this field, so it is read only when the chunk is long
      // enough.
      if (size >= 18) image.Format.cbSize = U16(b, body + 16);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return fail("data before fmt");
      image.Data.assign(b.begin() + static_cast<long>(body),
                        b.begin() + static_cast<long>(body + size));
      // Chunks are padded to an even length: 5 bytes of data take up 6. The pad byte must be in
      // the file but is not part of Data.
      const size_t end = body + size + (size & 1);
      if (end != b.size()) return fail("bytes after the data chunk");
      image.Valid = true;
      return image;
    }
    // Steps over a chunk of another kind, with its pad byte, or goes on after fmt.
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

// A file that can't be opened gives no bytes, which ReadWaveImage then reports as a missing
// header.
std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// From is a position in the produced stream, so PatternBytes(32000, 4) is what bytes 32000 to
// 32003 must hold.
std::vector<uint8_t> PatternBytes(uint64_t From, uint64_t Count) {
  std::vector<uint8_t> bytes(Count);
  for (uint64_t i = 0; i < Count; ++i) bytes[i] = TSimulatedWaveInDriver::PatternByte(From + i);
  return bytes;
}

TTempDir::TTempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/tirsolet-capture-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy that ends in a zero byte.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = name.data();
}

TTempDir::~TTempDir() {
  // The form with an error code does not throw on a failed removal, which in a destructor would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

// Gives "" when Python's wave module reads every file with its expected frames, otherwise one line
// per bad file. FrameCounts needs an entry for each file. For 10000 frames of 16-bit stereo the
// script also demands 40000 bytes of data.
std::string CheckWithPythonWave(const std::vector<std::string>& Files,
                                const std::vector<uint64_t>& FrameCounts) {
  TTempDir dir;
  const std::string script = dir.File("check.py");
  {
    // The enclosing block closes the stream, so the script is complete on disk before python3
    // starts.
    std::ofstream out(script);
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
  std::string command = "python3 " + script;
  for (size_t i = 0; i < Files.size(); ++i) {
    command += " '" + Files[i] + "' " + std::to_string(FrameCounts[i]);
  }
  // Error output joins the pipe, so Python's own message reaches the caller too.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run python3";
  std::string output;
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // A failure without any text must not look like success, which is the empty string.
  if (status != 0 && output.empty()) output = "python3 failed";
  return output;
}
