// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/NotificacionEscritorio.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QVariantMap>

namespace {

// Sends a notification as an asynchronous D-Bus call and reports the outcome through one of two
// callbacks. EnviarNotificacion builds the message, DatosImagen packs the icon into one of its
// hints, and a watcher receives the reply from the event loop. Without a bus, `fallida` runs
// before the function returns; otherwise the callback comes later.
constexpr int kLadoImagen = 48;
// ms: a service that does not answer by then is taken as absent.
constexpr int kEsperaRespuesta = 3000;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, and the
// pixels as RGBA bytes.
QVariant DatosImagen(const QIcon& icono) {
  // An icon may give a pixmap smaller than asked for, so the sizes sent are read from the image.
  // At 48 by 48 a row takes 192 bytes and the whole 9216.
  const QImage imagen =
      icono.pixmap(kLadoImagen, kLadoImagen).toImage().convertToFormat(QImage::Format_RGBA8888);
  QDBusArgument argumento;
  // The fields travel as one structure of type (iiibiiay): their order and integer widths are part
  // of the protocol.
  argumento.beginStructure();
  argumento << imagen.width() << imagen.height() << int(imagen.bytesPerLine()) << true << 8 << 4
            << QByteArray(reinterpret_cast<const char*>(imagen.constBits()),
                          int(imagen.sizeInBytes()));
  argumento.endStructure();
  return QVariant::fromValue(argumento);
}

}  // namespace

bool HayBusDeSesion() { return QDBusConnection::sessionBus().isConnected(); }

void EnviarNotificacion(const TNotificacion& notificacion, QObject* contexto,
                        std::function<void(uint32_t id)> enviada,
                        std::function<void(const QString& error)> fallida) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    fallida(QStringLiteral("no hay bus de sesión"));
    return;
  }
  QDBusMessage llamada = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap pistas;
  pistas.insert(QStringLiteral("desktop-entry"), QStringLiteral("tirsolet"));
  if (!notificacion.Icono.isNull())
    pistas.insert(QStringLiteral("image-data"), DatosImagen(notificacion.Icono));
  // Notify takes its arguments by position and exact type: the replaced id must stay unsigned
  // 32-bit and the duration a signed int.
  llamada << QStringLiteral("Tirsolet") << notificacion.Reemplaza << QStringLiteral("tirsolet")
          << notificacion.Titulo << notificacion.Texto << QStringList() << pistas
          << notificacion.Duracion;

  // `contexto` owns the watcher and bounds the connection, so destroying it drops the callbacks.
  auto* vigia = new QDBusPendingCallWatcher(bus.asyncCall(llamada, kEsperaRespuesta), contexto);
  QObject::connect(
      vigia, &QDBusPendingCallWatcher::finished, contexto,
      [vigia, enviada = std::move(enviada), fallida = std::move(fallida)] {
        // Deletion is deferred because the watcher is emitting this signal and is still read
        // below.
        vigia->deleteLater();
        const QDBusPendingReply<uint32_t> respuesta = *vigia;
        if (respuesta.isError()) {
          fallida(respuesta.error().name() + QStringLiteral(": ") + respuesta.error().message());
        } else {
          enviada(respuesta.value());
        }
      });
}
