// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon's balloon, shown where it belongs: by the desktop's notification service when one
// runs (with the program's icon), else by the program's own balloon pointing at the icon. A
// balloon asked for while there is no tray waits until one appears and the icon has docked.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class TVentanaGlobo;

class TGloboBandeja : public QObject {
  Q_OBJECT
 public:
  // `icono` gives the tray icon, null while there is no tray to show it.
  explicit TGloboBandeja(std::function<QSystemTrayIcon*()> icono, QObject* padre = nullptr);
  ~TGloboBandeja() override;

  // Shows the balloon now, or as soon as there is a tray. A balloon still waiting is replaced.
  void Mostrar(const QString& titulo, const QString& texto, int duracion);
  // Removes the program's own balloon (a click on the icon).
  void Ocultar();

 private:
  void Intentar();
  void MostrarPropio();
  void Mostrado();

  std::function<QSystemTrayIcon*()> FIcono;
  std::unique_ptr<TVentanaGlobo> FVentana;
  QTimer FEspera;  // polls for the tray and the icon's place
  int FEsperasIcono = 0;
  bool FPendiente = false;
  bool FNotificando = false;  // a notification was sent and its answer is awaited
  bool FSinServicio = false;  // the notification service refused this balloon
  uint32_t FUltimaNotificacion = 0;
  QString FTitulo, FTexto;
  int FDuracion = 0;
};
