// SPDX-License-Identifier: GPL-3.0-or-later
// A notification through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), with the program's icon as its image.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

// True when the program is connected to a session bus.
bool HayBusDeSesion();

struct TNotificacion {
  QString Titulo;
  QString Texto;      // lines separated by "\n"
  int Duracion = -1;  // ms; -1 leaves it to the service
  QIcon Icono;
  uint32_t Reemplaza = 0;  // the id of an earlier notification that this one replaces; 0 none
};

// Sends the notification without waiting. `enviada` gets the service's id for it; `fallida` the
// reason when the bus or the service refused it (no service running, among others). Neither is
// called after `contexto` is destroyed.
void EnviarNotificacion(const TNotificacion& notificacion, QObject* contexto,
                        std::function<void(uint32_t id)> enviada,
                        std::function<void(const QString& error)> fallida);
