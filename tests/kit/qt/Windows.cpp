// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/Windows.h"

#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"

std::shared_ptr<TSimulatedWaveInDriver> SteppedDriverPointer() {
  static const auto driver = [] {
    auto made = std::make_shared<TSimulatedWaveInDriver>();
    made->SetLogging(false);  // it serves the whole run: its log would only grow
    return made;
  }();
  return driver;
}

TSimulatedWaveInDriver& SteppedDriver() { return *SteppedDriverPointer(); }

void WindowsTest::CreateWindows() {
  DestroyWindows();
  formPrincipal = new TformPrincipal();
  formProgreso = new TformProgreso();
  formPrincipal->ConectarProgreso(formProgreso);  // as the program's start-up does
  formAcercade = new TformAcercade();
}

void WindowsTest::DestroyWindows() {
  // The other way round from their making: the main window ends a recording that the progress
  // window shows.
  delete formAcercade;
  formAcercade = nullptr;
  delete formProgreso;
  formProgreso = nullptr;
  delete formPrincipal;
  formPrincipal = nullptr;
}

void WindowsTest::TearDown() { DestroyWindows(); }
