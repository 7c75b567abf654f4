// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BandejaSistema.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ProcessName.h"

namespace {

const QString kServicioVigilante = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kRutaVigilante = QStringLiteral("/StatusNotifierWatcher");

// A watcher runs on the session bus and a host has registered with it: what Qt asks before it
// makes its icon a StatusNotifierItem.
bool HayAnfitrionSni() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kServicioVigilante)) return false;
  QDBusMessage pregunta = QDBusMessage::createMethodCall(
      kServicioVigilante, kRutaVigilante, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  pregunta << kServicioVigilante << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusReply<QDBusVariant> respuesta = bus.call(pregunta, QDBus::Block, 2000);
  return respuesta.isValid() && respuesta.value().variant().toBool();
}

// On X11: a tray manager owns the XEmbed selection of the screen (_NET_SYSTEM_TRAY_Sn).
bool HayBandejaXEmbed() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* conexion = x11 != nullptr ? x11->connection() : nullptr;
  if (conexion == nullptr) return false;
  char* servidor = nullptr;
  int numero = 0;
  int pantalla = 0;
  if (xcb_parse_display(nullptr, &servidor, &numero, &pantalla) == 0) pantalla = 0;
  std::free(servidor);
  const std::string nombre = "_NET_SYSTEM_TRAY_S" + std::to_string(pantalla);
  const xcb_intern_atom_cookie_t pedido =
      xcb_intern_atom(conexion, 1, static_cast<uint16_t>(nombre.size()), nombre.c_str());
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atomo(
      xcb_intern_atom_reply(conexion, pedido, nullptr), &std::free);
  if (!atomo || atomo->atom == XCB_ATOM_NONE) return false;  // no tray ever ran on this display
  const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> dueno(
      xcb_get_selection_owner_reply(conexion, xcb_get_selection_owner(conexion, atomo->atom),
                                    nullptr),
      &std::free);
  return dueno && dueno->owner != XCB_WINDOW_NONE;
}

// The unique bus names of the program's StatusNotifierItems: Qt exports each tray icon on a bus
// connection of its own, named "org.kde.StatusNotifierItem-PID-N", with N counting the icons
// that Qt made in this process.
QStringList NombresDeLosItems() {
  QStringList nombres;
  const QString patron = QStringLiteral("org.kde.StatusNotifierItem-%1-%2");
  for (int n = 1; n <= 8; ++n) {
    const QDBusConnection conexion(patron.arg(QCoreApplication::applicationPid()).arg(n));
    if (conexion.isConnected()) nombres << conexion.baseService();
  }
  return nombres;
}

// The items that the watcher lists: each by the unique bus name that registered it, alone or
// followed by the object's path.
QStringList ItemsRegistrados(QDBusConnection& bus) {
  QDBusMessage pregunta = QDBusMessage::createMethodCall(
      kServicioVigilante, kRutaVigilante, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  pregunta << kServicioVigilante << QStringLiteral("RegisteredStatusNotifierItems");
  const QDBusReply<QDBusVariant> respuesta = bus.call(pregunta, QDBus::Block, 2000);
  QStringList items;
  if (!respuesta.isValid()) return items;
  for (const QString& item : respuesta.value().variant().toStringList())
    items << item.section(QLatin1Char('/'), 0, 0);
  return items;
}

constexpr int kPeriodoRegistro = 500;  // ms between two looks at the item's registration
constexpr int kIntentosRegistro = 20;

}  // namespace

TBandejaSistema::TBandejaSistema(TBuscar buscar, QObject* padre)
    : QObject(padre), FBuscar(std::move(buscar)) {
  if (!FBuscar) FBuscar = &TBandejaSistema::BuscarEnElSistema;
  FMirar.setInterval(kPeriodo);
  connect(&FMirar, &QTimer::timeout, this, &TBandejaSistema::Mirar);
  FRegistrar.setInterval(kPeriodoRegistro);
  connect(&FRegistrar, &QTimer::timeout, this, &TBandejaSistema::Registrar);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    FVigilante = new QDBusServiceWatcher(kServicioVigilante, bus,
                                         QDBusServiceWatcher::WatchForRegistration, this);
    connect(FVigilante, &QDBusServiceWatcher::serviceRegistered, this, [this] {
      emit vigilanteNuevo();
      // The host registers with the watcher moments later: looked for at once, and then again
      // at the usual pace.
      if (FMirar.isActive()) Mirar();
    });
    // A host registering with a watcher that was already there.
    bus.connect(kServicioVigilante, kRutaVigilante, kServicioVigilante,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(Mirar()));
  }
}

TBandejaSistema::~TBandejaSistema() = default;

void TBandejaSistema::Esperar() {
  if (!FMirar.isActive()) FMirar.start();
}

void TBandejaSistema::Mirar() {
  if (!FMirar.isActive()) return;
  const TTipo tipo = Buscar();
  if (tipo == TTipo::Ninguna) return;
  FMirar.stop();
  emit aparecio(tipo);
}

void TBandejaSistema::AsegurarRegistroSni() {
  FIntentosRegistro = 0;
  FRegistrar.start();
}

void TBandejaSistema::Registrar() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || ++FIntentosRegistro > kIntentosRegistro) {
    FRegistrar.stop();
    return;
  }
  if (!bus.interface()->isServiceRegistered(kServicioVigilante)) return;
  const QStringList registrados = ItemsRegistrados(bus);
  bool faltaba = false;
  for (const QString& nombre : NombresDeLosItems()) {
    if (registrados.contains(nombre)) continue;
    faltaba = true;
    // The same registration as Qt's own: the item at /StatusNotifierItem of that connection.
    QDBusMessage registro =
        QDBusMessage::createMethodCall(kServicioVigilante, kRutaVigilante, kServicioVigilante,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    registro << nombre;
    bus.call(registro, QDBus::Block, 2000);
  }
  if (!faltaba) FRegistrar.stop();
}

TBandejaSistema::TTipo TBandejaSistema::BuscarEnElSistema() {
  if (HayAnfitrionSni()) return TTipo::StatusNotifier;
  if (HayBandejaXEmbed()) return TTipo::XEmbed;
  return TTipo::Ninguna;
}

std::string TBandejaSistema::ProcesoDelVigilante() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return {};
  const QDBusReply<uint> pid = bus.interface()->servicePid(kServicioVigilante);
  if (!pid.isValid()) return {};
  return tirsolet::platform::ProcessName(static_cast<long>(pid.value()));
}
