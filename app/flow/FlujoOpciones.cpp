// SPDX-License-Identifier: GPL-3.0-or-later
// The options: the sound format of the next recordings, and start at login.
#include "app/flow/Flujo.h"
#include "capture/WaveRecorders.h"
#include "platform/Autostart.h"
#include "wave/WaveUtils.h"

namespace {

namespace autostart = tirsolet::platform::autostart;

constexpr int kEntradasFormato = 20;  // TPCMFormat values 1 to 20

}  // namespace

void TFlujo::LlenarListaFormatos() {
  std::vector<std::string> formatos;
  for (int valor = 1; valor <= kEntradasFormato; ++valor) {
    WAVEFORMATEX formato{};
    FillPCMFormat(formato, static_cast<TPCMFormat>(valor));
    formatos.push_back(DescribeWaveFormat(formato));
  }
  FVista.MostrarFormatos(formatos, static_cast<int>(FGrabador->PCMFormat()) - 1);
}

void TFlujo::LeerInicioAutomatico() {
  if (autostart::ReadExec().empty()) return;
  FVista.MostrarInicioAutomatico(true);
  // As a click would: the entry is written again with this executable's path, so a moved
  // program keeps starting at login.
  AplicarInicioAutomatico(true);
}

void TFlujo::FormatoElegido(int entrada) {
  ConErrores([this, entrada] {
    if (entrada < 0) return;
    try {
      FGrabador->SetPCMFormat(static_cast<TPCMFormat>(entrada + 1));
    } catch (...) {
      // Refused (a recording is open): the list goes back to the format the recorder keeps.
      FVista.MostrarFormato(static_cast<int>(FGrabador->PCMFormat()) - 1);
      throw;
    }
  });
}

void TFlujo::InicioAutomaticoElegido(bool activado) {
  ConErrores([this, activado] { AplicarInicioAutomatico(activado); });
}

void TFlujo::AplicarInicioAutomatico(bool activado) {
  try {
    if (activado)
      autostart::Enable(FVista.RutaDelPrograma());
    else
      autostart::Disable();
  } catch (...) {
    // The box shows what is really set, not what was asked for.
    bool puesto = !activado;
    try {
      puesto = !autostart::ReadExec().empty();
    } catch (...) {
      // An entry that cannot be read is the error shown; the box keeps its former state.
    }
    FVista.MostrarInicioAutomatico(puesto);
    throw;
  }
}

void TFlujo::AceptarOpciones() { FVista.OcultarOpciones(); }
