// SPDX-License-Identifier: GPL-3.0-or-later
// Where the tray icon can live, and when a place for it comes: a StatusNotifierItem host (the
// D-Bus tray of KDE Plasma, GNOME Shell's AppIndicator extension, Xfce, LXQt, waybar) or, on X11,
// an XEmbed tray.
//
// Qt decides once per process, when its first tray icon is made, whether the icon is a
// StatusNotifierItem, and keeps that answer: an icon made while no host runs never becomes one,
// and on Wayland never shows at all. So the program makes its icon only once this says that a
// tray is there, and nothing here asks Qt's tray classes.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

class QDBusServiceWatcher;

class TBandejaSistema : public QObject {
  Q_OBJECT
 public:
  enum class TTipo { Ninguna, XEmbed, StatusNotifier };
  Q_ENUM(TTipo)
  // Looks for a tray now; the default looks at the session bus and the X server.
  using TBuscar = std::function<TTipo()>;

  static constexpr int kPeriodo = 500;  // ms between two looks while there is no tray

  explicit TBandejaSistema(TBuscar buscar = {}, QObject* padre = nullptr);
  ~TBandejaSistema() override;

  // The tray there is now.
  TTipo Buscar() const { return FBuscar(); }
  // Keeps looking until a tray is there, then emits aparecio() once.
  void Esperar();

  // Makes sure that the StatusNotifierItem that Qt exports for the program's icon is registered
  // with the watcher: Qt registers it again when a watcher comes, but a watcher that answers
  // before it is ready (seen with a restarted panel) refuses that once and for all. Looks now
  // and, while the item is missing, registers it and looks again for a few seconds.
  void AsegurarRegistroSni();

  // The name of the process that runs the StatusNotifierItem watcher; empty when none runs or
  // it cannot be told.
  static std::string ProcesoDelVigilante();
  // The trays of the system itself.
  static TTipo BuscarEnElSistema();

 signals:
  // A tray is there, where there was none while Esperar() looked.
  void aparecio(TBandejaSistema::TTipo tipo);
  // A StatusNotifierItem watcher came on the bus (a panel started or restarted).
  void vigilanteNuevo();

 private slots:
  void Mirar();
  void Registrar();

 private:
  TBuscar FBuscar;
  QTimer FMirar;
  QTimer FRegistrar;
  int FIntentosRegistro = 0;
  QDBusServiceWatcher* FVigilante = nullptr;
};
