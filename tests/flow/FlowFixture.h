// SPDX-License-Identifier: GPL-3.0-or-later
// The flow's tests: the flow over a fake view, recording from a simulated driver that the test
// drives step by step, its recordings in a folder of the test's own, without an event loop (the
// test pumps the recorder's notifications and the flow's later steps).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Environment.h"
#include "FakeView.h"
#include "TempFolder.h"
#include "app/flow/Flujo.h"
#include "capture/driver/SimulatedDriver.h"

namespace flowtest {

// A finished WAV file: RIFF and data sizes that match the file; with samples unless the recording
// was stopped before its first buffer.
::testing::AssertionResult IsCompleteWav(const std::string& ruta, bool conMuestras = true);

class Flow : public testing::Test {
 protected:
  Flow();
  ~Flow() override;

  TStockAudioRecorder& Recorder() { return FFlujo->Grabador(); }
  TSimulatedWaveInDriver& Driver() { return *FDriver; }
  // The folder of recordings in progress.
  std::string InFolder(const std::string& nombre) const;
  const std::string& Folder() const { return FFolder; }

  // Hands the recorder's pending notifications and the flow's later steps to the flow, as the
  // shell's event loop does, until none is left.
  void Pump();
  // Starts from the tray menu; the progress window is shown.
  void Start();
  // Captures until a buffer of the recording comes back filled and its level is shown.
  bool WaitForLevel();
  static constexpr uint64_t kStep = 4000;  // bytes captured at each step
  // Drops `bytes` of audio while no buffer is queued, then captures again once the buffers are
  // back, which ends the stretch; gives where it began (the bytes captured before it).
  uint64_t LoseAudio(uint64_t bytes);
  // The flow made again, as at the next start of the program (this run's locks let go).
  void Restart();

  TempFolder FStateDir;
  TempFolder FSaveDir;
  EnvOverride FStateHome{"XDG_STATE_HOME", FStateDir.Path()};
  EnvOverride FLocalData{"LOCALAPPDATA", FStateDir.Path()};
  std::shared_ptr<TSimulatedWaveInDriver> FDriver;
  TFakeView FView;
  std::unique_ptr<TFlujo> FFlujo;
  std::string FFolder;
};

}  // namespace flowtest
