// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/DriverModule.h"

#include <cstdio>
#include <mutex>

#include "capture/driver/NoDriver.h"
#include "platform/SharedModule.h"

namespace {

// The module is loaded for good: its driver lives as long as the program and the module is
// never unloaded.
std::shared_ptr<TWaveInDriver> LoadModuleDriver(const std::string& title,
                                                const std::vector<std::string>& paths) {
  // Both ways out give the caller a driver: the module's own, or one from CreateNoWaveInDriver
  // that carries this complaint as its text.
  std::string complaint;
  for (const std::string& path : paths) {
    std::string reason;
    void* module = tirsolet::platform::LoadModule(path, reason);
    if (module == nullptr) {
      // The first failure says the most: later places are only for the build tree.
      if (complaint.empty()) complaint = reason;
      continue;
    }
    // The loader returns an untyped address, so the cast holds only if the module exports the
    // function with exactly the type TWaveInDriverEntry.
    auto entry = reinterpret_cast<TWaveInDriverEntry>(
        tirsolet::platform::ModuleSymbol(module, kWaveInDriverEntry));
    TWaveInDriver* driver = entry != nullptr ? entry() : nullptr;
    // The shared_ptr takes over the driver that the entry created. Deleting it later runs code of
    // the module, which therefore has to stay mapped.
    if (driver != nullptr) return std::shared_ptr<TWaveInDriver>(driver);
    // Replaces an earlier loader complaint: a module that was found but gave no driver tells more
    // than a path that did not load.
    complaint = path + (entry != nullptr ? ": its driver could not be created"
                                         : ": it is not a driver module of this program");
    // A module that loaded ends the search even without a driver. With two paths, the first
    // missing and the second lacking the entry, the complaint names the second; were they the
    // other way round, the missing one would not be tried.
    break;
  }
  // The loop did not run, so without this the message would end in an empty reason.
  if (paths.empty()) complaint = "no place to look for it";
  const std::string reason = "The " + title + " driver could not be loaded: " + complaint + ".";
  std::fprintf(stderr, "Tirsolet: %s\n", reason.c_str());
  return CreateNoWaveInDriver(reason);
}

// Stands in for the real driver until a call needs it. Each override goes through Real(), so even
// asking for the number of devices loads the module, while constructing the object does not.
// Results are passed back unchanged.
class TModuleWaveInDriver final : public TWaveInDriver {
 public:
  TModuleWaveInDriver(std::string title, std::vector<std::string> paths)
      : FTitle(std::move(title)), FPaths(std::move(paths)) {}

  uint32_t waveInGetNumDevs() override { return Real().waveInGetNumDevs(); }
  MMRESULT waveInGetDevCaps(uint32_t deviceId, WAVEINCAPS* caps, uint32_t size) override {
    return Real().waveInGetDevCaps(deviceId, caps, size);
  }
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size) override {
    return Real().waveInGetErrorText(code, text, size);
  }
  // The handle comes from the real driver and means something only to it. Later calls reach the
  // same one because FReal is not replaced once loaded.
  MMRESULT waveInOpen(HWAVEIN* handle, uint32_t deviceId, const WAVEFORMATEX* format,
                      TNotificationQueue* callback, uintptr_t instance, uint32_t flags) override {
    return Real().waveInOpen(handle, deviceId, format, callback, instance, flags);
  }
  MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) override {
    return Real().waveInPrepareHeader(handle, header, size);
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) override {
    return Real().waveInUnprepareHeader(handle, header, size);
  }
  MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) override {
    return Real().waveInAddBuffer(handle, header, size);
  }
  MMRESULT waveInStart(HWAVEIN handle) override { return Real().waveInStart(handle); }
  MMRESULT waveInStop(HWAVEIN handle) override { return Real().waveInStop(handle); }
  MMRESULT waveInReset(HWAVEIN handle) override { return Real().waveInReset(handle); }
  MMRESULT waveInClose(HWAVEIN handle) override { return Real().waveInClose(handle); }
  MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, uint32_t size) override {
    return Real().waveInGetPosition(handle, time, size);
  }
  MMRESULT waveInAbandon(HWAVEIN handle) override { return Real().waveInAbandon(handle); }

 private:
  // Callers that arrive together wait in call_once until one of them has finished loading, so
  // FReal is set when it is read. A failed load is kept too, as the replacement driver, and is not
  // tried again; only an exception leaves the flag unset for the next call.
  TWaveInDriver& Real() {
    std::call_once(FLoaded, [this] { FReal = LoadModuleDriver(FTitle, FPaths); });
    return *FReal;
  }

  const std::string FTitle;
  const std::vector<std::string> FPaths;
  std::once_flag FLoaded;
  std::shared_ptr<TWaveInDriver> FReal;
};

}  // namespace

// Succeeds even when no path leads to a module; that shows only at the first call to the driver.
std::shared_ptr<TWaveInDriver> CreateModuleWaveInDriver(std::string title,
                                                        std::vector<std::string> paths) {
  return std::make_shared<TModuleWaveInDriver>(std::move(title), std::move(paths));
}

std::vector<std::string> WaveInDriverModulePaths(const std::string& file,
                                                 const std::string& relativeDir,
                                                 const std::string& buildTree,
                                                 const std::string& buildDir) {
  std::vector<std::string> paths;
  const std::string executable = tirsolet::platform::ExecutablePath();
  const size_t slash = executable.rfind('/');
  if (!relativeDir.empty() && slash != std::string::npos) {
    // The slash is kept by the + 1: /opt/app/bin/tool with ../lib gives /opt/app/bin/../lib/ and
    // then the file name.
    paths.push_back(executable.substr(0, slash + 1) + relativeDir + "/" + file);
  }
  // rfind with position 0 tests for a prefix. The added slash keeps a program in /src/build2 from
  // counting as inside /src/build.
  if (!buildTree.empty() && !buildDir.empty() && executable.rfind(buildTree + "/", 0) == 0) {
    paths.push_back(buildDir + "/" + file);
  }
  return paths;
}
