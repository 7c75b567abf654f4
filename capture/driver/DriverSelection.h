// SPDX-License-Identifier: GPL-3.0-or-later
// Which wave-in driver the devices use, read once from the environment variable
// TIRSOLET_AUDIO_DRIVER: "winmm" (the system's wave-in, Windows' default), "pulse" (the
// PulseAudio backend, the default where it is built), "simulated" (a sine at real-time rate) or
// "none" (no driver: every recording fails with "no driver"). This is the one unit that knows
// the backends. An unknown value is refused: the
// devices get no driver, with a text naming the value, and the refusal is written to standard
// error; nothing is recorded from another backend in its place.
#pragma once

#include <memory>
#include <string>

#include "capture/driver/WaveInDriver.h"

struct TWaveInDriverChoice {
  std::shared_ptr<TWaveInDriver> Driver;  // never null
  std::string Complaint;                  // why the value was refused; "" when it was not
};

// The choice for a value of TIRSOLET_AUDIO_DRIVER; nullptr or "" choose the default. Nothing is
// loaded here: the PulseAudio backend is loaded at the driver's first call.
TWaveInDriverChoice ChooseWaveInDriver(const char* name);

// The accepted values, the default first, as the refusal lists them ("pulse, simulated, none").
std::string WaveInDriverNames();

// The choice of TIRSOLET_AUDIO_DRIVER, made once for the whole program; a refusal is written to
// standard error then.
std::shared_ptr<TWaveInDriver> DefaultWaveInDriver();

// Makes Driver the one that DefaultWaveInDriver() gives from now on, in place of the one the
// environment names: a test drives the devices that the code under test makes through a driver
// it holds (the simulated one, step by step). nullptr goes back to the environment's choice.
void SetDefaultWaveInDriver(std::shared_ptr<TWaveInDriver> Driver);
