// SPDX-License-Identifier: GPL-3.0-or-later
// A backend built as a loadable module, so that its libraries (the PulseAudio client library and
// what it pulls in) are mapped only once a device needs them, not while the program sits idle.
// The module exports one C function, kWaveInDriverEntry, of type TWaveInDriverEntry: it creates
// the backend's driver (nullptr when it cannot), which the caller then owns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/driver/WaveInDriver.h"

using TWaveInDriverEntry = TWaveInDriver* (*)();
inline constexpr const char* kWaveInDriverEntry = "tirsolet_create_wave_in_driver";

// A driver that loads the first of `paths` that can be loaded at its first call, and hands every
// call to the module's driver. When none loads, it answers as a device without a driver does,
// with a text for MMSYSERR_NODRIVER that names the backend (`title`) and the loader's complaint;
// that text is also written to standard error, once.
std::shared_ptr<TWaveInDriver> CreateModuleWaveInDriver(std::string title,
                                                        std::vector<std::string> paths);

// Where the module file `file` is looked for: the install folder of the modules, found from the
// running program's own location (`relativeDir` from the folder of the executable), then, for a
// program run from inside the build tree `buildTree`, the build tree's module folder
// `buildDir`. Empty arguments leave their place out.
std::vector<std::string> WaveInDriverModulePaths(const std::string& file,
                                                 const std::string& relativeDir,
                                                 const std::string& buildTree,
                                                 const std::string& buildDir);
