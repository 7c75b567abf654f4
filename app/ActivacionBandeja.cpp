// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ActivacionBandeja.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QSystemTrayIcon>

// Turns tray icon activations and one kind of mouse event into presses for FDobleClic, and emits
// dobleClic() when it reports a completed double click. Presses come by two paths, Activacion()
// and the application-wide event filter, and both end in Pulsar(). The filter stays installed as
// long as this object lives.
TActivacionBandeja::TActivacionBandeja(QObject* padre)
    : QObject(padre),
      FDobleClic([this] { return FReloj.elapsed(); },
                 [] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }) {
  FReloj.start();
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->installEventFilter(this);
}

TActivacionBandeja::~TActivacionBandeja() {
  // The application may be gone before this object, and then there is no filter left to remove.
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeEventFilter(this);
}

void TActivacionBandeja::Activacion(int razon) {
  switch (razon) {
    case QSystemTrayIcon::Trigger:
      Pulsar(TDobleClic::TBoton::Izquierdo, TDobleClic::TPulsacion::Simple);
      break;
    case QSystemTrayIcon::DoubleClick:
      Pulsar(TDobleClic::TBoton::Izquierdo, TDobleClic::TPulsacion::Doble);
      break;
    case QSystemTrayIcon::MiddleClick:
      Pulsar(TDobleClic::TBoton::Medio, TDobleClic::TPulsacion::Simple);
      break;
    default:  // the menu (Context) opens by itself
      break;
  }
}

bool TActivacionBandeja::eventFilter(QObject* objeto, QEvent* evento) {
  // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
  if (evento->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(evento)->button() == Qt::MiddleButton &&
      objeto->inherits("QSystemTrayIconSys")) {
    Pulsar(TDobleClic::TBoton::Medio, TDobleClic::TPulsacion::Doble);
  }
  // The event is only watched, so it still reaches its receiver.
  return false;
}

void TActivacionBandeja::Pulsar(TDobleClic::TBoton boton, TDobleClic::TPulsacion pulsacion) {
  if (FDobleClic.Pulsar(boton, pulsacion)) emit dobleClic();
}
