// SPDX-License-Identifier: GPL-3.0-or-later
// Tells a double click on the tray icon from the presses that the tray host reports.
//
// Hosts report presses in different ways (the table in DobleClic.cpp names them):
// - an XEmbed tray lets Qt see the presses: a left double click is a single press followed by a
//   double press, and a middle double click a single press followed by a double press that Qt
//   drops (it is fed here from an event filter);
// - most StatusNotifierItem hosts (KDE Plasma, Xfce, LXQt, waybar) send one activation per press,
//   and GTK hosts echo the second press of a double click once more;
// - GNOME Shell's AppIndicator extension opens the menu on a single left click and sends one
//   activation for a whole left double click: that activation is the double click.
// Whatever the host, one double click of the person is one double click here.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

class TDobleClic {
 public:
  enum class TBoton { Izquierdo, Medio };
  enum class TPulsacion {
    Simple,  // a press on its own
    Doble,   // the platform already knows it as the second press of a double click
  };
  // How the tray host reports the person's presses on the icon.
  enum class TAnfitrion {
    XEmbed,           // an X11 tray: the presses themselves reach the program
    PorPulsacion,     // a StatusNotifierItem host that sends one activation per press
    DobleClicPropio,  // a StatusNotifierItem host that sends one activation per left double click
  };

  // The StatusNotifierItem host, known by the name of the process that runs the tray's watcher
  // (org.kde.StatusNotifierWatcher); a host not in the table sends one activation per press.
  static TAnfitrion AnfitrionSni(std::string_view proceso);

  // `reloj` gives the time in milliseconds (monotonic); `intervalo` the desktop's double-click
  // interval in milliseconds, read at every press.
  TDobleClic(std::function<int64_t()> reloj, std::function<int()> intervalo);

  // The host whose presses come next (XEmbed until told otherwise).
  void SetAnfitrion(TAnfitrion anfitrion) { FAnfitrion = anfitrion; }
  TAnfitrion Anfitrion() const { return FAnfitrion; }

  // Takes one press; true when it completes a double click.
  bool Pulsar(TBoton boton, TPulsacion pulsacion);

 private:
  std::function<int64_t()> FReloj;
  std::function<int()> FIntervalo;
  TAnfitrion FAnfitrion = TAnfitrion::XEmbed;
  bool FHayPrimera = false;  // a single press waits for its second
  TBoton FBotonPrimera = TBoton::Izquierdo;
  int64_t FPrimera = 0;
  bool FHayDoble = false;  // a double click was completed at FDoble
  int64_t FDoble = 0;
};
