// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VentanaComun.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/CoberturaVentana.h"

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

// The window that boxes keep clear of, and the boxes placed so far (those still open).
QPointer<QWidget> gProtegida;
std::vector<QPointer<QWidget>> gCajas;

std::vector<QWidget*> CajasAbiertas(const QWidget* salvo) {
  gCajas.erase(std::remove_if(gCajas.begin(), gCajas.end(),
                              [](const QPointer<QWidget>& caja) { return caja.isNull(); }),
               gCajas.end());
  std::vector<QWidget*> abiertas;
  for (const QPointer<QWidget>& caja : gCajas) {
    if (caja != salvo && caja->isVisible()) abiertas.push_back(caja);
  }
  return abiertas;
}

int Solape(const QRect& a, const QRect& b) {
  const QRect comun = a.intersected(b);
  return comun.isEmpty() ? 0 : comun.width() * comun.height();
}

// `marco` moved into `area` as far as it fits.
QRect DentroDe(QRect marco, const QRect& area) {
  marco.moveLeft(std::max(area.left(), std::min(marco.left(), area.right() + 1 - marco.width())));
  marco.moveTop(std::max(area.top(), std::min(marco.top(), area.bottom() + 1 - marco.height())));
  return marco;
}

// Beside the protected window: right of it, left, below or above, the first side where the box
// lies on the screen clear of the window and of the other boxes; else clear of the window alone;
// else where it covers the least of it.
void PonerAlLado(QWidget* caja, const QWidget* ventana) {
  QScreen* pantalla = ventana->screen() ? ventana->screen() : QGuiApplication::primaryScreen();
  if (pantalla == nullptr) return;
  const QRect area = pantalla->availableGeometry();
  const QRect protegido = ventana->frameGeometry();
  const QSize tamano = caja->frameGeometry().size();
  constexpr int kSeparacion = 8;
  const int centroX = protegido.center().x() - tamano.width() / 2;
  const std::vector<QRect> lados = {
      DentroDe(QRect(QPoint(protegido.right() + 1 + kSeparacion, protegido.top()), tamano), area),
      DentroDe(
          QRect(QPoint(protegido.left() - kSeparacion - tamano.width(), protegido.top()), tamano),
          area),
      DentroDe(QRect(QPoint(centroX, protegido.bottom() + 1 + kSeparacion), tamano), area),
      DentroDe(QRect(QPoint(centroX, protegido.top() - kSeparacion - tamano.height()), tamano),
               area)};
  const std::vector<QWidget*> otras = CajasAbiertas(caja);
  const auto libre = [&](const QRect& lado) {
    return std::none_of(otras.begin(), otras.end(), [&](const QWidget* otra) {
      return Solape(lado, otra->frameGeometry()) > 0;
    });
  };
  const QRect* elegido = nullptr;
  for (const QRect& lado : lados) {
    if (Solape(lado, protegido) == 0 && libre(lado)) {
      elegido = &lado;
      break;
    }
  }
  for (const QRect& lado : lados) {
    if (elegido == nullptr && Solape(lado, protegido) == 0) elegido = &lado;
  }
  if (elegido == nullptr) {
    elegido = &*std::min_element(lados.begin(), lados.end(), [&](const QRect& a, const QRect& b) {
      return Solape(a, protegido) < Solape(b, protegido);
    });
  }
  caja->move(elegido->topLeft());
}

// Moves the open boxes aside when the protected window appears.
class TApartarCajas : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::Show && objeto == gProtegida) {
      for (QWidget* caja : CajasAbiertas(nullptr)) PonerAlLado(caja, gProtegida);
    }
    return false;
  }
};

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

void CerrarConEscape(QWidget* ventana) {
  auto* atajo = new QShortcut(QKeySequence(Qt::Key_Escape), ventana);
  atajo->setContext(Qt::WindowShortcut);
  QObject::connect(atajo, &QShortcut::activated, ventana, &QWidget::close);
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

void ProtegerDeCajas(QWidget* ventana) {
  gProtegida = ventana;
  ventana->installEventFilter(new TApartarCajas(ventana));
}

void ColocarCaja(QWidget* caja) {
  CajasAbiertas(nullptr);
  if (std::find(gCajas.begin(), gCajas.end(), caja) == gCajas.end()) gCajas.emplace_back(caja);
  if (gProtegida && gProtegida->isVisible()) {
    PonerAlLado(caja, gProtegida);
  } else {
    CentrarEnPantalla(caja);
  }
}

bool EnPantalla(const QWidget* widget) {
  return widget->isVisible() && !widget->window()->isMinimized() && !VentanaTapada(widget);
}
