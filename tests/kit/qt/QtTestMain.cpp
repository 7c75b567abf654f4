// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the widget tests: the application object of the program, windows without a display,
// and capture through a simulated driver that the tests drive step by step (SteppedDriver()).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <cstdlib>

#include "WaitUntil.h"
#include "app/Aplicacion.h"
#include "capture/driver/DriverSelection.h"
#include "qt/Windows.h"

int main(int argc, char** argv) {
  // Offscreen unless the caller chose a display; no sound server for anything started from here.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TIRSOLET_AUDIO_DRIVER", "simulated", 1);
  SetDefaultWaveInDriver(SteppedDriverPointer());
  int status = 0;
  {
    TAplicacion application(argc, argv);
    // Waiting runs the event loop, with a short sleep so that waiting on another thread or
    // process leaves the processor to it.
    SetWaitStep([] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    });
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
    SetWaitStep(nullptr);
  }
  SetDefaultWaveInDriver(nullptr);
  return status;
}
