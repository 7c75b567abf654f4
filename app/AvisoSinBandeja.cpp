// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AvisoSinBandeja.h"

#include <QMessageBox>
#include <cstdio>

namespace {
constexpr int kPeriodo = 500;  // ms between two looks for a tray
}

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
  FMirar.setInterval(kPeriodo);
  connect(&FMirar, &QTimer::timeout, this, &TAvisoSinBandeja::Mirar);
  FMirar.start();
  FPlazo.setSingleShot(true);
  connect(&FPlazo, &QTimer::timeout, this, [this] {
    FAviso = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Tirsolet"),
                                           QString::fromUtf8(kTextoAviso), QMessageBox::Ok);
    FAviso->setAttribute(Qt::WA_QuitOnClose, false);
    // Not modal: the program keeps waiting for the tray while the box is open.
    FAviso->setModal(false);
    connect(FAviso.get(), &QMessageBox::finished, this,
            [this] { FAviso.release()->deleteLater(); });
    FAviso->show();
  });
  FPlazo.start(espera);
}

TAvisoSinBandeja::~TAvisoSinBandeja() = default;

void TAvisoSinBandeja::Mirar() {
  if (!FDisponible()) return;
  FMirar.stop();
  FPlazo.stop();
  if (FAviso) {
    FAviso->disconnect(this);
    FAviso->hide();
    FAviso.reset();
  }
  emit bandejaDisponible();
}
