// SPDX-License-Identifier: GPL-3.0-or-later
// Which wave-in driver the devices use: read once from the environment variable
// TIRSOLET_AUDIO_DRIVER ("pulse", the default, or "simulated").
#pragma once

#include <memory>
#include <string>

#include "capture/driver/WaveInDriver.h"

std::shared_ptr<TWaveInDriver> DefaultWaveInDriver();

// Makes Driver the one that DefaultWaveInDriver() gives from now on, in place of the one the
// environment names: a test drives the devices that the code under test makes through a driver
// it holds (the simulated one, step by step). nullptr goes back to the environment's choice.
void SetDefaultWaveInDriver(std::shared_ptr<TWaveInDriver> Driver);

// Backend factories (each in its backend's unit).
std::shared_ptr<TWaveInDriver> CreatePulseWaveInDriver();
std::shared_ptr<TWaveInDriver> CreateSimulatedWaveInDriver();  // paced: a sine at real-time rate
