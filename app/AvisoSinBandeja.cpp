// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AvisoSinBandeja.h"

#include <QMessageBox>
#include <cstdio>

#include "app/Cuadros.h"

const char* const TAvisoSinBandeja::kLinea =
    "Tirsolet: no hay bandeja del sistema; el icono aparecerá cuando haya una";
const char* const TAvisoSinBandeja::kTextoAviso =
    "No se encontró la bandeja del sistema (el área de notificación), donde vive el icono de "
    "Tirsolet.\n\nTirsolet sigue en marcha y su icono aparecerá en la bandeja en cuanto haya "
    "una disponible.";

TAvisoSinBandeja::TAvisoSinBandeja(std::function<bool()> disponible, int espera, QObject* padre)
    : QObject(padre), FDisponible(std::move(disponible)) {
  if (FDisponible()) return;
  std::fprintf(stderr, "%s\n", kLinea);
  std::fflush(stderr);
  FEsperando = true;
  FPlazo.setSingleShot(true);
  connect(&FPlazo, &QTimer::timeout, this, [this] {
    // Not modal: the program keeps waiting for the tray while the box is open.
    FAviso = MostrarInformacion(QString::fromUtf8(kTextoAviso));
  });
  FPlazo.start(espera);
}

TAvisoSinBandeja::~TAvisoSinBandeja() { delete FAviso.data(); }

void TAvisoSinBandeja::Revisar() {
  if (!FEsperando || !FDisponible()) return;
  FEsperando = false;
  FPlazo.stop();
  // The box goes at once; it deletes itself once closed.
  if (QMessageBox* caja = FAviso) {
    FAviso = nullptr;
    caja->close();
  }
  emit bandejaDisponible();
}
