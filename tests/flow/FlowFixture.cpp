// SPDX-License-Identifier: GPL-3.0-or-later
#include "FlowFixture.h"

#include <filesystem>

#include "PlatformFiles.h"
#include "WaveImage.h"
#include "capture/WaveRecorders.h"
#include "capture/driver/DriverSelection.h"
#include "platform/InProgressFile.h"

namespace flowtest {

::testing::AssertionResult IsCompleteWav(const std::string& ruta, bool conMuestras) {
  const std::string bytes = platformtest::ReadSharedFile(ruta);
  const WaveImage imagen = ReadWaveImage(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  if (!imagen.Valid) return ::testing::AssertionFailure() << ruta << ": " << imagen.Problem;
  if (conMuestras && imagen.Data.empty())
    return ::testing::AssertionFailure() << ruta << ": no samples";
  return ::testing::AssertionSuccess();
}

Flow::Flow() : FDriver(std::make_shared<TSimulatedWaveInDriver>()) {
  FDriver->SetLogging(false);
  // In place before the flow is made, and taken away only after the flow is gone.
  SetDefaultWaveInDriver(FDriver);
  FFolder = tirsolet::platform::InProgressFolder();
  FFlujo = std::make_unique<TFlujo>(FView);
}

Flow::~Flow() {
  // The flow goes first, while the view it refers to still exists. A test that expects an error
  // must clear FView.Errores, or the check below fails it.
  FFlujo.reset();
  SetDefaultWaveInDriver(nullptr);
  EXPECT_TRUE(FView.Errores.empty()) << FView.Errores.front();
}

std::string Flow::InFolder(const std::string& nombre) const {
  // Joined as the platform layer joins the names it reports.
  return (std::filesystem::path(FFolder) / nombre).string();
}

void Flow::Pump() {
  for (int vuelta = 0; vuelta < 1000; ++vuelta) {
    // Looked at before the steps run, so a round returns only when it found neither notifications
    // nor steps.
    const bool avisos = !Recorder().CallbackQueue().Empty();
    if (avisos) FFlujo->AtenderAvisos();
    if (!FView.EjecutarPendientes() && !avisos) return;
  }
  ADD_FAILURE() << "the flow keeps posting steps";
}

void Flow::Start() {
  FFlujo->Grabar();
  Pump();
  ASSERT_TRUE(FView.ProgresoVisible);
}

bool Flow::WaitForLevel() {
  for (int paso = 0; paso < 100; ++paso) {
    FDriver->Produce(kStep);
    Pump();
    // Niveles carries over from earlier recordings, but MostrarProgreso zeroes the time, so the
    // second condition asks for a level of this one.
    if (FView.Niveles > 0 && FView.Milisegundos > 0) return true;
  }
  return false;
}

uint64_t Flow::LoseAudio(uint64_t bytes) {
  Pump();
  EXPECT_EQ(FDriver->QueuedCount(), 2u);
  const uint64_t before = FDriver->CapturedBytes();
  // The two queued buffers of 16000 bytes, the front one partly filled, take this much yet.
  const uint64_t room = 2 * 16000 - before % 16000;
  // With 20000 bytes captured before, the front buffer holds 4000 and room is 28000. No Pump runs
  // in between to hand buffers back, so the rest is dropped and the stretch begins at byte 48000.
  const auto produced = FDriver->Produce(room + bytes);
  EXPECT_EQ(produced.Dropped, bytes);
  Pump();
  EXPECT_EQ(FDriver->QueuedCount(), 2u);
  FDriver->Produce(4000);
  Pump();
  return before + produced.Captured;
}

void Flow::Restart() {
  // Destroyed before the new one is made: the assignment alone would build the second flow while
  // the first still held its locks. The view keeps what it has noted.
  FFlujo.reset();
  FFlujo = std::make_unique<TFlujo>(FView);
}

}  // namespace flowtest
