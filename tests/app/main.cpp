// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Aplicacion.h"

int main(int argc, char** argv) {
  // Widgets without a display, and audio without a sound server, unless the caller chose.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TIRSOLET_AUDIO_DRIVER", "simulated", 0);
  TAplicacion aplicacion(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
