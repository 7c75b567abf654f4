// SPDX-License-Identifier: GPL-3.0-or-later
// The options through the flow: the twenty formats, a change refused while recording, start at
// login, and the start-up steps.
#include <string>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "FlowFixture.h"
#include "capture/WaveRecorders.h"
#include "platform/Autostart.h"
#include "wave/RegionalSettings.h"

namespace flowtest {
namespace {

namespace autostart = tirsolet::platform::autostart;

class OptionsFlow : public Flow {
 protected:
  OptionsFlow() { SetRegionalSeparators(".", ":"); }
  ~OptionsFlow() override {
    // Whatever the case left, the next starts without an entry.
    try {
      autostart::Disable();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  TempFolder FConfig;
  EnvOverride FConfigHome{"XDG_CONFIG_HOME", FConfig.Path()};
};

TEST_F(OptionsFlow, TheStartFillsTheTwentyFormatsAndShowsTheBalloon) {
  FFlujo->Iniciar();
  std::vector<std::string> expected;
  for (const char* rate : {"8.000", "11.025", "22.050", "44.100", "48.000"})
    for (const char* bits : {"8", "16"})
      for (const char* channels : {"Mono", "Stereo"})
        expected.push_back(std::string("PCM ") + rate + " kHz, " + bits + " Bit, " + channels);
  EXPECT_EQ(FView.Formatos, expected);
  EXPECT_EQ(FView.FormatoMostrado, 2);
  EXPECT_EQ(Recorder().PCMFormat(), Mono16bit8000Hz);
  EXPECT_FALSE(FView.InicioAutomatico);
  EXPECT_EQ(FView.Globos, std::vector<std::string>{
                              "Tirsolet|Para comenzar a grabar puede hacer\ndoble clic en el "
                              "icono de Tirsolet"});
}

TEST_F(OptionsFlow, AChangeIsRefusedDuringARecordingAndAppliesToTheNextOne) {
  FFlujo->FormatoElegido(19);
  ASSERT_EQ(Recorder().PCMFormat(), Stereo16bit48000Hz);
  Start();
  FFlujo->FormatoElegido(0);
  EXPECT_EQ(FView.Errores,
            std::vector<std::string>{"Audio format cannot be changed while device is open"});
  FView.Errores.clear();
  EXPECT_TRUE(Recorder().Active());
  EXPECT_EQ(Recorder().PCMFormat(), Stereo16bit48000Hz);
  EXPECT_EQ(FView.FormatoMostrado, 19);  // the list shows what will be recorded
  FView.Cancelar();
  FFlujo->Detener();
  FFlujo->FormatoElegido(0);
  EXPECT_EQ(Recorder().PCMFormat(), Mono8Bit8000Hz);
}

TEST_F(OptionsFlow, TheBoxWritesAndRemovesTheEntryForThisProgram) {
  FView.RutaPrograma = FConfig / "tirsolet";
  FFlujo->InicioAutomaticoElegido(true);
  EXPECT_NE(autostart::ReadExec().find("tirsolet"), std::string::npos);
  FFlujo->InicioAutomaticoElegido(false);
  EXPECT_EQ(autostart::ReadExec(), "");
  // At the next start an entry checks the box and is written again.
  FFlujo->InicioAutomaticoElegido(true);
  Restart();
  FFlujo->Iniciar();
  EXPECT_TRUE(FView.InicioAutomatico);
  EXPECT_NE(autostart::ReadExec(), "");
}

}  // namespace
}  // namespace flowtest
