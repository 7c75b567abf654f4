// SPDX-License-Identifier: GPL-3.0-or-later
// The program's three windows for a widget test, made as the program makes them at start and
// destroyed after the test, and the simulated driver behind their recorder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "capture/driver/SimulatedDriver.h"

// The deterministic simulated driver that every device of a widget test uses: nothing is
// captured until the test produces it (Produce), from the test's own thread.
TSimulatedWaveInDriver& SteppedDriver();
std::shared_ptr<TSimulatedWaveInDriver> SteppedDriverPointer();

// A test with the main, progress and about windows in the program's globals (formPrincipal,
// formProgreso, formAcercade). The main window's creation steps (FormCreate) are left to the test,
// which may set the window's hooks first.
class WindowsTest : public testing::Test {
 protected:
  void TearDown() override;
  void CreateWindows();
  void DestroyWindows();
};
