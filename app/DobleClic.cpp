// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DobleClic.h"

#include <utility>

TDobleClic::TDobleClic(std::function<int64_t()> reloj, std::function<int()> intervalo)
    : FReloj(std::move(reloj)), FIntervalo(std::move(intervalo)) {}

bool TDobleClic::Pulsar(TBoton boton, TPulsacion pulsacion) {
  const int64_t ahora = FReloj();
  const int64_t intervalo = FIntervalo();
  const auto dentro = [&](int64_t desde) {
    return ahora - desde >= 0 && ahora - desde <= intervalo;
  };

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
