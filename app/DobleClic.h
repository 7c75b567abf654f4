// SPDX-License-Identifier: GPL-3.0-or-later
// Tells a double click on the tray icon from the presses that the tray host reports.
//
// Hosts report presses in different ways: an XEmbed tray reports a left double click as a single
// press followed by a double press, and a middle double click as a single press followed by a
// double press that Qt drops (it is fed here from an event filter); a StatusNotifierItem host
// reports every press as a single one, and GTK hosts echo the second press of a double click
// once more. Whatever the host, one double click of the person is one double click here.
#pragma once

#include <cstdint>
#include <functional>

class TDobleClic {
 public:
  enum class TBoton { Izquierdo, Medio };
  enum class TPulsacion {
    Simple,  // a press on its own
    Doble,   // the platform already knows it as the second press of a double click
  };

  // `reloj` gives the time in milliseconds (monotonic); `intervalo` the desktop's double-click
  // interval in milliseconds, read at every press.
  TDobleClic(std::function<int64_t()> reloj, std::function<int()> intervalo);

  // Takes one press; true when it completes a double click.
  bool Pulsar(TBoton boton, TPulsacion pulsacion);

 private:
  std::function<int64_t()> FReloj;
  std::function<int()> FIntervalo;
  bool FHayPrimera = false;  // a single press waits for its second
  TBoton FBotonPrimera = TBoton::Izquierdo;
  int64_t FPrimera = 0;
  bool FHayDoble = false;  // a double click was completed at FDoble
  int64_t FDoble = 0;
};
