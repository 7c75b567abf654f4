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
#include <QRegularExpression>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessName.h"

namespace {

const QString kServicioVigilante = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kRutaVigilante = QStringLiteral("/StatusNotifierWatcher");
// The bus names of StatusNotifierItem hosts: "org.kde.StatusNotifierHost-PID[-N]".
constexpr const char* kPrefijoAnfitrion = "org.kde.StatusNotifierHost-";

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

// The program's connection to the X server; null on another display server.
xcb_connection_t* ConexionX() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

// An atom by its name; with `soloSiExiste`, XCB_ATOM_NONE when no client ever made it.
xcb_atom_t Atomo(xcb_connection_t* conexion, const std::string& nombre, bool soloSiExiste) {
  const xcb_intern_atom_cookie_t pedido = xcb_intern_atom(
      conexion, soloSiExiste ? 1 : 0, static_cast<uint16_t>(nombre.size()), nombre.c_str());
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atomo(
      xcb_intern_atom_reply(conexion, pedido, nullptr), &std::free);
  return atomo ? atomo->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The XEmbed tray selection of the program's screen: "_NET_SYSTEM_TRAY_Sn".
std::string SeleccionBandeja() {
  char* servidor = nullptr;
  int numero = 0;
  int pantalla = 0;
  if (xcb_parse_display(nullptr, &servidor, &numero, &pantalla) == 0) pantalla = 0;
  std::free(servidor);
  return "_NET_SYSTEM_TRAY_S" + std::to_string(pantalla);
}

// On X11: a tray manager owns the XEmbed selection of the screen.
bool HayBandejaXEmbed() {
  xcb_connection_t* conexion = ConexionX();
  if (conexion == nullptr) return false;
  const xcb_atom_t atomo = Atomo(conexion, SeleccionBandeja(), true);
  if (atomo == XCB_ATOM_NONE) return false;  // no tray ever ran on this display
  const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> dueno(
      xcb_get_selection_owner_reply(conexion, xcb_get_selection_owner(conexion, atomo), nullptr),
      &std::free);
  return dueno && dueno->owner != XCB_WINDOW_NONE;
}

// The program's StatusNotifierItems: Qt exports each tray icon on a bus connection of its own,
// named "org.kde.StatusNotifierItem-PID-N", with N counting the icons that Qt made in this
// process. Each with the names a watcher may list it by: its unique name, and that one.
struct TItem {
  QString Unico;
  QString Conexion;
};
std::vector<TItem> ItemsDelPrograma() {
  std::vector<TItem> items;
  const QString patron = QStringLiteral("org.kde.StatusNotifierItem-%1-%2");
  for (int n = 1; n <= 8; ++n) {
    const QString nombre = patron.arg(QCoreApplication::applicationPid()).arg(n);
    const QDBusConnection conexion(nombre);
    if (conexion.isConnected()) items.push_back({conexion.baseService(), nombre});
  }
  return items;
}

bool EsDelPrograma(const QString& nombre) {
  for (const TItem& item : ItemsDelPrograma())
    if (nombre == item.Unico || nombre == item.Conexion) return true;
  return false;
}

// The bus names of the items that the watcher lists.
QStringList ItemsRegistrados(QDBusConnection& bus) {
  QDBusMessage pregunta = QDBusMessage::createMethodCall(
      kServicioVigilante, kRutaVigilante, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  pregunta << kServicioVigilante << QStringLiteral("RegisteredStatusNotifierItems");
  const QDBusReply<QDBusVariant> respuesta = bus.call(pregunta, QDBus::Block, 2000);
  QStringList items;
  if (!respuesta.isValid()) return items;
  for (const QString& item : respuesta.value().variant().toStringList())
    items << TBandejaSistema::NombreDelItem(item);
  return items;
}

}  // namespace

TBandejaSistema::TBandejaSistema(TBuscar buscar, QObject* padre)
    : QObject(padre), FBuscar(std::move(buscar)) {
  if (!FBuscar) FBuscar = &TBandejaSistema::BuscarEnElSistema;
  FOtraMirada.setSingleShot(true);
  connect(&FOtraMirada, &QTimer::timeout, this, [this] {
    Mirar();
    if (!FEsperando || --FMiradasPendientes <= 0) return;
    FOtraMirada.start(FOtraMirada.interval() * 2);
  });
  FRegistrar.setSingleShot(true);
  FRegistrar.setInterval(kPlazoRegistro);
  connect(&FRegistrar, &QTimer::timeout, this, &TBandejaSistema::Registrar);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    FVigilante = new QDBusServiceWatcher(kServicioVigilante, bus,
                                         QDBusServiceWatcher::WatchForRegistration, this);
    connect(FVigilante, &QDBusServiceWatcher::serviceRegistered, this, [this] {
      emit vigilanteNuevo();
      MirarTrasSenal();
    });
    // A host registering with a watcher that was already there, and the watcher's word that an
    // item registered.
    bus.connect(kServicioVigilante, kRutaVigilante, kServicioVigilante,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(HayAnfitrionNuevo()));
    bus.connect(kServicioVigilante, kRutaVigilante, kServicioVigilante,
                QStringLiteral("StatusNotifierItemRegistered"), this,
                SLOT(ItemRegistrado(QString)));
  }
  if (xcb_connection_t* conexion = ConexionX()) {
    // Qt's X11 support listens to the root window's structure already, where the announcement
    // comes.
    FAtomoManager = Atomo(conexion, "MANAGER", false);
    FAtomoBandeja = Atomo(conexion, SeleccionBandeja(), false);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
}

TBandejaSistema::~TBandejaSistema() {
  if (FEsperando) DejarDeEsperar();
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TBandejaSistema::Esperar() {
  if (FEsperando) return;
  FEsperando = true;
  // A host that takes its name on the bus: KDE Plasma's registers with kded5's watcher, which
  // then says nothing on the bus (no StatusNotifierHostRegistered).
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                SLOT(NombreNuevo(QString, QString, QString)));
  }
}

void TBandejaSistema::NombreNuevo(const QString& nombre, const QString&, const QString& dueno) {
  if (!FEsperando || dueno.isEmpty() || !nombre.startsWith(QLatin1String(kPrefijoAnfitrion)))
    return;
  // It registers with the watcher just after.
  MirarTrasSenal();
}

void TBandejaSistema::MirarTrasSenal() {
  if (!FEsperando) return;
  Mirar();
  if (!FEsperando) return;
  FMiradasPendientes = kMiradasTrasSenal;
  FOtraMirada.start(kPrimeraEspera);
}

void TBandejaSistema::DejarDeEsperar() {
  FEsperando = false;
  FOtraMirada.stop();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    bus.disconnect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                   SLOT(NombreNuevo(QString, QString, QString)));
  }
}

void TBandejaSistema::Mirar() {
  if (!FEsperando) return;
  const TTipo tipo = Buscar();
  if (tipo == TTipo::Ninguna) return;
  DejarDeEsperar();
  emit aparecio(tipo);
}

void TBandejaSistema::HayAnfitrionNuevo() { MirarTrasSenal(); }

bool TBandejaSistema::nativeEventFilter(const QByteArray& tipo, void* mensaje, qintptr*) {
  if (!FEsperando || FAtomoManager == XCB_ATOM_NONE || tipo != "xcb_generic_event_t") return false;
  const auto* evento = static_cast<const xcb_generic_event_t*>(mensaje);
  if ((evento->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* aviso = static_cast<const xcb_client_message_event_t*>(mensaje);
  if (aviso->type == FAtomoManager && aviso->format == 32 &&
      aviso->data.data32[1] == FAtomoBandeja) {
    // Looked at once the event is handled: the look asks the X server itself.
    QMetaObject::invokeMethod(this, &TBandejaSistema::Mirar, Qt::QueuedConnection);
  }
  return false;
}

QString TBandejaSistema::NombreDelItem(const QString& registrado) {
  const qsizetype fin = registrado.indexOf(QRegularExpression(QStringLiteral("[/@]")));
  return fin < 0 ? registrado : registrado.left(fin);
}

void TBandejaSistema::AsegurarRegistroSni() { FRegistrar.start(); }

void TBandejaSistema::ItemRegistrado(const QString& item) {
  if (EsDelPrograma(NombreDelItem(item))) FRegistrar.stop();
}

void TBandejaSistema::Registrar() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kServicioVigilante)) return;
  const QStringList registrados = ItemsRegistrados(bus);
  for (const TItem& item : ItemsDelPrograma()) {
    if (registrados.contains(item.Unico) || registrados.contains(item.Conexion)) continue;
    // The same registration as Qt's own: the item at /StatusNotifierItem of that connection.
    QDBusMessage registro =
        QDBusMessage::createMethodCall(kServicioVigilante, kRutaVigilante, kServicioVigilante,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    registro << item.Unico;
    bus.call(registro, QDBus::Block, 2000);
  }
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
