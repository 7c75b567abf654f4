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

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

class QDBusServiceWatcher;

// Nothing is polled: while there is no tray, a look is taken only when one may have come, as the
// tray's own signals tell: a StatusNotifierItem watcher or host takes its name on the session bus,
// a host registers with the watcher (StatusNotifierHostRegistered), or an X tray manager
// announces itself on the root window (the MANAGER message of the XEmbed tray).
class TBandejaSistema : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  enum class TTipo { Ninguna, XEmbed, StatusNotifier };
  Q_ENUM(TTipo)
  // Looks for a tray now; the default looks at the session bus and the X server.
  using TBuscar = std::function<TTipo()>;

  // A watcher or host that has just come may answer for the host only later (KDE's watcher
  // answers nothing for seconds while Plasma starts, and then says nothing on the bus): after
  // such a signal, if the look found nothing, a few more looks, 1, 2, 4 and 8 s apart.
  static constexpr int kPrimeraEspera = 1000;  // ms
  static constexpr int kMiradasTrasSenal = 4;
  // How long Qt's own registration of the item with a new watcher may take before the program
  // looks at the watcher's list, once, and registers the item itself if it is missing.
  static constexpr int kPlazoRegistro = 2000;  // ms

  explicit TBandejaSistema(TBuscar buscar = {}, QObject* padre = nullptr);
  ~TBandejaSistema() override;

  // The tray there is now.
  TTipo Buscar() const { return FBuscar(); }
  // Looks now and, while there is no tray, each time one may have come; emits aparecio() once
  // a tray is there.
  void Esperar();
  // One look, while waiting: what the tray's signals call.
  void Mirar();

  // Makes sure that the StatusNotifierItem that Qt exports for the program's icon is registered
  // with a watcher that has just come: Qt registers it again, but a watcher that answers before
  // it is ready (seen with a restarted panel) refuses that once and for all. Unless the watcher
  // announces the item's registration within kPlazoRegistro, its list is read once and a missing
  // item registered.
  void AsegurarRegistroSni();

  // The unique bus names of the items that the watcher lists, as GNOME's AppIndicator extension
  // ("NAME@PATH"), KDE and the others ("NAME/PATH", or NAME alone) write them.
  static QString NombreDelItem(const QString& registrado);

  // The name of the process that runs the StatusNotifierItem watcher; empty when none runs or
  // it cannot be told.
  static std::string ProcesoDelVigilante();
  // The trays of the system itself.
  static TTipo BuscarEnElSistema();

  // The X tray manager's announcement (a MANAGER message on the root window).
  bool nativeEventFilter(const QByteArray& tipo, void* mensaje, qintptr* resultado) override;

 signals:
  // A tray is there, where there was none while Esperar() looked.
  void aparecio(TBandejaSistema::TTipo tipo);
  // A StatusNotifierItem watcher came on the bus (a panel started or restarted).
  void vigilanteNuevo();

 private slots:
  void HayAnfitrionNuevo();
  void NombreNuevo(const QString& nombre, const QString& antes, const QString& dueno);
  void ItemRegistrado(const QString& item);

 private:
  void DejarDeEsperar();
  void Registrar();

  TBuscar FBuscar;
  bool FEsperando = false;
  // The looks that follow a signal, while nothing is found.
  void MirarTrasSenal();
  QTimer FOtraMirada;
  int FMiradasPendientes = 0;
  QTimer FRegistrar;
  QDBusServiceWatcher* FVigilante = nullptr;
  // The atoms of the X tray's announcement: MANAGER, and the screen's tray selection.
  uint32_t FAtomoManager = 0;
  uint32_t FAtomoBandeja = 0;
};
