// SPDX-License-Identifier: GPL-3.0-or-later
// What the capture tests and benchmarks share: a recorder on a deterministic simulated driver
// whose events are written into the driver's log, log filters, the simulated driver's content,
// and python3's reading of the recorded files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "TempFolder.h"
#include "WaveImage.h"
#include "capture/WaveRecorders.h"
#include "capture/driver/SimulatedDriver.h"

using TCall = TSimulatedWaveInDriver::TCall;

// Exposes the protected operations a test drives directly.
class TTestRecorder : public TStockAudioRecorder {
 public:
  using TStockAudioRecorder::CloseDevice;
  using TStockAudioRecorder::FClosing;
  using TStockAudioRecorder::FHeaders;
  using TStockAudioRecorder::OpenDevice;
  using TStockAudioRecorder::QueryDeviceFormats;
  using TStockAudioRecorder::QueryDeviceName;
  using TStockAudioRecorder::QueryErrorText;
  using TStockAudioRecorder::QueueExternalBuffer;
  using TStockAudioRecorder::ReallocHeader;
  using TStockAudioRecorder::TStockAudioRecorder;
};

// A recorder wired to a fresh deterministic driver. Every event writes its name into the
// driver's log ("OnLevel 37"), so one log shows device calls, notifications and events in order.
struct TRig {
  std::shared_ptr<TSimulatedWaveInDriver> Driver;
  std::unique_ptr<TTestRecorder> Recorder;
  int Activations = 0;
  int Deactivations = 0;
  int Errors = 0;
  std::vector<MMRESULT> ErrorCodes;

  explicit TRig(bool WithOnError = true);
  ~TRig();
  TRig(const TRig&) = delete;
  TRig& operator=(const TRig&) = delete;

  size_t Pump() { return Recorder->CallbackQueue().DispatchPending(); }
  // Produces and hands every resulting notification to the device.
  TSimulatedWaveInDriver::TProduced ProduceAndPump(uint64_t Count);
  // The log without the entries whose text starts with one of the given prefixes.
  std::vector<std::string> LogWithout(const std::vector<std::string>& Prefixes) const;
  // The log entries that start with one of the given prefixes.
  std::vector<std::string> LogOnly(const std::vector<std::string>& Prefixes) const;
};

// The default content of the simulated driver for the produced bytes From .. From + Count - 1.
std::vector<uint8_t> PatternBytes(uint64_t From, uint64_t Count);

// Runs python3's wave module on the files; gives "" when it reads every one of them with the
// expected frame counts, else what it printed. A Windows test has no python3 to run: it hands the
// files, with their expected counts, to the folder $TIRSOLET_CHECK_LATER, whose files a Linux
// test checks after the Windows tests (tests/windows/check-later.py); "" when they were handed
// over.
std::string CheckWithPythonWave(const std::vector<std::string>& Files,
                                const std::vector<uint64_t>& FrameCounts);
