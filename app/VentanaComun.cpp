// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VentanaComun.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace {

QString PrimeraFamiliaInstalada(const QStringList& candidatas, const QString& reserva) {
  const QStringList instaladas = QFontDatabase::families();
  for (const QString& familia : candidatas) {
    if (instaladas.contains(familia, Qt::CaseInsensitive)) return familia;
  }
  return reserva;
}

QFont FuenteDePixeles(const QString& familia, int pixeles) {
  QFont fuente(familia);
  fuente.setPixelSize(pixeles);
  // Stated in full, so that a child does not take the weight of a bold parent.
  fuente.setWeight(QFont::Normal);
  fuente.setItalic(false);
  return fuente;
}

constexpr const char* kCentrada = "tirsoletCentrada";

}  // namespace

QFont FuenteVentana() {
  static const QString familia =
      PrimeraFamiliaInstalada({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial",
                               "Nimbus Sans", "DejaVu Sans"},
                              QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return FuenteDePixeles(familia, 11);
}

QFont FuenteMenu() {
  static const QString familia = PrimeraFamiliaInstalada(
      {"Tahoma"}, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return FuenteDePixeles(familia, 11);
}

QIcon IconoDeRecursos(const char* nombre, std::initializer_list<int> lados) {
  QIcon icono;
  for (const int lado : lados) {
    const QString ruta = QStringLiteral(":/iconos/%1-%2.png").arg(QLatin1String(nombre)).arg(lado);
    QImageReader lector(ruta, "PNG");
    // Without detection the reader goes straight to Qt's own PNG reader; with it, every image
    // plugin is loaded to be asked whether it reads PNG too.
    lector.setAutoDetectImageFormat(false);
    const QImage imagen = lector.read();
    // A picture missing from the resources is a fault of the build.
    if (imagen.isNull())
      qFatal("Tirsolet: no se pudo leer la imagen %s: %s", qPrintable(ruta),
             qPrintable(lector.errorString()));
    icono.addPixmap(QPixmap::fromImage(imagen));
  }
  return icono;
}

void ConfigurarVentana(QWidget* ventana, const QString& titulo, int ancho, int alto) {
  ventana->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ventana->setWindowTitle(titulo);
  ventana->setFixedSize(ancho, alto);
  ventana->setFont(FuenteVentana());
  ventana->setAttribute(Qt::WA_QuitOnClose, false);
}

void CentrarEnPantalla(QWidget* ventana) {
  QScreen* pantalla = ventana->screen() ? ventana->screen() : QGuiApplication::primaryScreen();
  if (pantalla == nullptr) return;
  QRect marco = ventana->frameGeometry();
  marco.moveCenter(pantalla->availableGeometry().center());
  ventana->move(marco.topLeft());
}

void MostrarVentana(QWidget* ventana) {
  if (!ventana->property(kCentrada).toBool()) {
    CentrarEnPantalla(ventana);
    ventana->setProperty(kCentrada, true);
  }
  ventana->show();
  ventana->raise();
  ventana->activateWindow();
}

bool EnPantalla(const QWidget* widget) {
  return widget->isVisible() && !widget->window()->isMinimized();
}
