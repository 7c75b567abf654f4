// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/flow/DobleClic.h"

#include <utility>

namespace {

// The hosts that do not send one activation per press, by the process that runs their watcher.
// Seen on the hosts themselves (dbus-monitor on the item's interface), for a left double click:
//   GNOME Shell 43 + AppIndicator extension (gnome-shell): one Activate; a single left click
//     opens the menu and sends nothing; each middle click is one SecondaryActivate;
//   KDE Plasma 5.27 (kded5), xfce4-panel 4.18 (its systray plugin's process), lxqt-panel 1.2:
//     one Activate per press, two in all (middle: one SecondaryActivate per press);
//   waybar 0.9 (waybar): one Activate per press and one more for GTK's double press, three in
//     all (the third is the echo that Pulsar ignores).
struct TEntradaAnfitrion {
  std::string_view Proceso;
  TDobleClic::TAnfitrion Anfitrion;
};
constexpr TEntradaAnfitrion kAnfitriones[] = {
    {"gnome-shell", TDobleClic::TAnfitrion::DobleClicPropio},
};

}  // namespace

TDobleClic::TAnfitrion TDobleClic::AnfitrionSni(std::string_view proceso) {
  for (const TEntradaAnfitrion& entrada : kAnfitriones) {
    if (entrada.Proceso == proceso) return entrada.Anfitrion;
  }
  return TAnfitrion::PorPulsacion;
}

TDobleClic::TDobleClic(std::function<int64_t()> reloj, std::function<int()> intervalo)
    : FReloj(std::move(reloj)), FIntervalo(std::move(intervalo)) {}

bool TDobleClic::Pulsar(TBoton boton, TPulsacion pulsacion) {
  const int64_t ahora = FReloj();
  const int64_t intervalo = FIntervalo();
  const auto dentro = [&](int64_t desde) {
    return ahora - desde >= 0 && ahora - desde <= intervalo;
  };
  // The host made one activation of the whole left double click.
  if (FAnfitrion == TAnfitrion::DobleClicPropio && boton == TBoton::Izquierdo)
    pulsacion = TPulsacion::Doble;

  bool completa = false;
  if (pulsacion == TPulsacion::Doble) {
    completa = true;
  } else if (FHayDoble && dentro(FDoble)) {
    // A press that belongs to the double click just completed (a host's echo of its second
    // press, or a third press): it neither completes nor begins another.
    return false;
  } else if (FHayPrimera && FBotonPrimera == boton && dentro(FPrimera)) {
    completa = true;
  }

  if (completa) {
    FHayPrimera = false;
    FHayDoble = true;
    FDoble = ahora;
    return true;
  }
  FHayPrimera = true;
  FBotonPrimera = boton;
  FPrimera = ahora;
  return false;
}
