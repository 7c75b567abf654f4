// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/DriverSelection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "capture/driver/DriverModule.h"
#include "capture/driver/NoDriver.h"
#include "capture/driver/SimulatedDriver.h"
#ifdef _WIN32
#include "capture/driver/WinmmDriver.h"
#endif

namespace {

// The build passes where the backends built as modules are installed and built:
// TIRSOLET_DRIVER_MODULE_RELDIR (from the executable's folder), TIRSOLET_BUILD_TREE and
// TIRSOLET_DRIVER_MODULE_BUILDDIR, and TIRSOLET_WITH_PULSEAUDIO with the module's file name.
#ifndef TIRSOLET_DRIVER_MODULE_RELDIR
#define TIRSOLET_DRIVER_MODULE_RELDIR ""
#endif
#ifndef TIRSOLET_BUILD_TREE
#define TIRSOLET_BUILD_TREE ""
#endif
#ifndef TIRSOLET_DRIVER_MODULE_BUILDDIR
#define TIRSOLET_DRIVER_MODULE_BUILDDIR ""
#endif

struct TBackend {
  const char* Name;
  std::shared_ptr<TWaveInDriver> (*Create)();
};

const TBackend kBackends[] = {
#ifdef _WIN32
    // winmm is a library of the system: linked into the core, no module.
    {"winmm", CreateWinmmWaveInDriver},
#endif
#ifdef TIRSOLET_WITH_PULSEAUDIO
    {"pulse",
     [] {
       return CreateModuleWaveInDriver(
           "PulseAudio",
           WaveInDriverModulePaths(TIRSOLET_PULSEAUDIO_MODULE, TIRSOLET_DRIVER_MODULE_RELDIR,
                                   TIRSOLET_BUILD_TREE, TIRSOLET_DRIVER_MODULE_BUILDDIR));
     }},
#endif
    {"simulated", CreateSimulatedWaveInDriver},
    {"none", [] { return CreateNoWaveInDriver(); }},
};

}  // namespace

std::string WaveInDriverNames() {
  std::string names;
  for (const TBackend& backend : kBackends) {
    if (!names.empty()) names += ", ";
    names += backend.Name;
  }
  return names;
}

TWaveInDriverChoice ChooseWaveInDriver(const char* name) {
  // The default: winmm on Windows, PulseAudio where it is built; a build without either records
  // from nothing rather than from a simulated sine.
  if (name == nullptr || *name == '\0') {
#if defined(_WIN32)
    name = "winmm";
#elif defined(TIRSOLET_WITH_PULSEAUDIO)
    name = "pulse";
#else
    name = "none";
#endif
  }
  for (const TBackend& backend : kBackends) {
    if (std::strcmp(name, backend.Name) == 0) return {backend.Create(), {}};
  }
  std::string complaint =
      "Unknown audio driver \"" + std::string(name) +
      "\" in TIRSOLET_AUDIO_DRIVER; the accepted ones are: " + WaveInDriverNames() + ".";
  return {CreateNoWaveInDriver(complaint), complaint};
}

namespace {

std::mutex gInstalledLock;
std::shared_ptr<TWaveInDriver> gInstalled;  // SetDefaultWaveInDriver's, before the environment's

}  // namespace

void SetDefaultWaveInDriver(std::shared_ptr<TWaveInDriver> Driver) {
  std::lock_guard<std::mutex> guard(gInstalledLock);
  gInstalled = std::move(Driver);
}

std::shared_ptr<TWaveInDriver> DefaultWaveInDriver() {
  {
    std::lock_guard<std::mutex> guard(gInstalledLock);
    if (gInstalled) return gInstalled;
  }
  static std::once_flag once;
  static std::shared_ptr<TWaveInDriver> driver;
  std::call_once(once, [] {
    TWaveInDriverChoice choice = ChooseWaveInDriver(std::getenv("TIRSOLET_AUDIO_DRIVER"));
    if (!choice.Complaint.empty()) std::fprintf(stderr, "Tirsolet: %s\n", choice.Complaint.c_str());
    driver = std::move(choice.Driver);
  });
  return driver;
}
