// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GloboBandeja.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <cstdio>

#include "app/NotificacionEscritorio.h"
#include "app/VentanaGlobo.h"

namespace {

constexpr int kPeriodoBandeja = 500;  // ms between two looks for a tray
constexpr int kPeriodoIcono = 100;    // ms between two looks at the icon's place
// How long the icon may take to dock before the balloon goes where the icon is said to be, or
// to the screen's corner when the tray does not tell where its icons are.
constexpr int kEsperasIcono = 20;

}  // namespace

TGloboBandeja::TGloboBandeja(std::function<QSystemTrayIcon*()> icono, QObject* padre)
    : QObject(padre), FIcono(std::move(icono)) {
  connect(&FEspera, &QTimer::timeout, this, &TGloboBandeja::Intentar);
}

TGloboBandeja::~TGloboBandeja() = default;

void TGloboBandeja::Mostrar(const QString& titulo, const QString& texto, int duracion) {
  FTitulo = titulo;
  FTexto = texto;
  FDuracion = duracion;
  FPendiente = true;
  FEsperasIcono = 0;
  FSinServicio = false;  // a service may have started since
  Intentar();
}

void TGloboBandeja::Ocultar() {
  if (FVentana) FVentana->hide();
}

void TGloboBandeja::Intentar() {
  if (!FPendiente || FNotificando) return;
  if (FIcono() == nullptr) {
    FEspera.start(kPeriodoBandeja);
    return;
  }
  if (!FSinServicio && HayBusDeSesion()) {
    FEspera.stop();
    FNotificando = true;
    TNotificacion notificacion{FTitulo, FTexto, FDuracion, FIcono()->icon(), FUltimaNotificacion};
    EnviarNotificacion(
        notificacion, this,
        [this](uint32_t id) {
          FNotificando = false;
          FUltimaNotificacion = id;
          Mostrado();
        },
        [this](const QString& error) {
          FNotificando = false;
          FSinServicio = true;
          if (!error.startsWith(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"))) {
            std::fprintf(stderr, "Tirsolet: el servicio de notificaciones falló (%s)\n",
                         error.toLocal8Bit().constData());
          }
          Intentar();
        });
    return;
  }
  MostrarPropio();
}

void TGloboBandeja::MostrarPropio() {
  // A Wayland client can neither place a window nor keep it from taking the keyboard focus: the
  // balloon would be an ordinary window wherever the compositor puts it (centred, or tiled),
  // focused and listed in the bar. There the balloon is not supported, and so not shown.
  if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
    std::fprintf(
        stderr, "Tirsolet: %s\n",
        QString(FTexto).replace(QLatin1Char('\n'), QLatin1Char(' ')).toLocal8Bit().constData());
    Mostrado();
    return;
  }
  const QRect lugar = FIcono()->geometry();
  // Until an XEmbed tray has taken the icon in, Qt reports it at the screen's origin; a tray
  // that does not tell where its icons are leaves it empty.
  if ((lugar.isEmpty() || lugar.topLeft() == QPoint(0, 0)) && FEsperasIcono < kEsperasIcono) {
    ++FEsperasIcono;
    FEspera.start(kPeriodoIcono);
    return;
  }
  FEspera.stop();
  if (!FVentana) {
    FVentana = std::make_unique<TVentanaGlobo>();
    // Built when needed and gone once hidden (not from inside its own event): an idle tray
    // program stays small.
    connect(FVentana.get(), &TVentanaGlobo::oculto, this, [this] {
      QTimer::singleShot(0, this, [this] {
        if (FVentana && !FVentana->isVisible()) FVentana.reset();
      });
    });
  }
  FVentana->Mostrar(FTitulo, FTexto, FDuracion, lugar);
  Mostrado();
}

void TGloboBandeja::Mostrado() { FPendiente = false; }
