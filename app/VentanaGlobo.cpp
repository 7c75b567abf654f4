// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VentanaGlobo.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace {

// Shows a balloon window cut to shape by a mask. Mostrar measures the laid-out body, ColocarGlobo
// turns that size and the icon's rectangle into a placement, and FColocacion keeps it for
// Contorno, which gives the outline for both the mask and the painting. The placement must
// therefore be stored before the final mask is cut. A click and the timer both end in hide(), and
// hideEvent stops the timer and emits oculto.
constexpr int kMargen = 10;           // inside the body
constexpr int kAnchoFlecha = 16;      // base of the arrow
constexpr int kDistanciaFlecha = 22;  // from the body's near end to the arrow tip
constexpr int kRadio = 6;
// From the screen's corner, without an icon: clear of a panel along the top edge, where the
// window manager does not keep it out of the screen's area.
constexpr int kSeparacionEsquina = 8;
constexpr int kAltoPanel = 32;

}  // namespace

// With a 1920x1080 screen at (0,0), a 24x24 icon at (1800,0) and a 200x60 body, the icon's centre
// is (1811,11): the arrow points up, y is 24, x is 1811 + 22 - 200 = 1633 and PuntaX is 1811 -
// 1633 = 178.
TColocacionGlobo ColocarGlobo(const QRect& icono, const QSize& caja, const QRect& pantalla) {
  TColocacionGlobo colocacion;
  if (icono.isEmpty()) {
    colocacion.Esquina = QPoint(pantalla.right() + 1 - kSeparacionEsquina - caja.width(),
                                pantalla.top() + kAltoPanel);
    return colocacion;
  }
  colocacion.ConFlecha = true;
  const int alto = caja.height() + TVentanaGlobo::kFlecha;
  const QPoint centro = icono.center();
  colocacion.FlechaArriba = centro.y() < pantalla.center().y();
  const int y = colocacion.FlechaArriba ? icono.bottom() + 1 : icono.top() - alto;

  // The body lies towards the middle of the screen, with the arrow near its outer end.
  int x = centro.x() >= pantalla.center().x() ? centro.x() + kDistanciaFlecha - caja.width()
                                              : centro.x() - kDistanciaFlecha;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; a body wider than the screen starts at the screen's left edge.
  x = std::clamp(x, pantalla.left(),
                 std::max(pantalla.left(), pantalla.right() + 1 - caja.width()));
  colocacion.Esquina = QPoint(x, y);
  // Keeps the arrow's base off the rounded corners: the tip stays 6 + 8 = 14 pixels from either
  // end, even if that leaves it slightly beside the icon's centre. std::clamp needs a body at
  // least 28 pixels wide here.
  colocacion.PuntaX = std::clamp(centro.x() - x, kRadio + kAnchoFlecha / 2,
                                 caja.width() - kRadio - kAnchoFlecha / 2);
  return colocacion;
}

TVentanaGlobo::TVentanaGlobo()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Tirsolet"));
  setPalette(QPalette(QColor(0xff, 0xff, 0xe1)));
  setForegroundRole(QPalette::WindowText);

  auto* icono = new QLabel(this);
  const int lado = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icono->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(lado, lado));
  FTitulo = new QLabel(this);
  QFont negrita = FTitulo->font();
  negrita.setBold(true);
  FTitulo->setFont(negrita);
  FTexto = new QLabel(this);
  for (QLabel* etiqueta : {FTitulo, FTexto}) {
    etiqueta->setTextFormat(Qt::PlainText);
    QPalette paleta = etiqueta->palette();
    paleta.setColor(QPalette::WindowText, Qt::black);
    etiqueta->setPalette(paleta);
  }

  auto* rejilla = new QGridLayout(this);
  rejilla->setHorizontalSpacing(6);
  rejilla->setVerticalSpacing(4);
  rejilla->addWidget(icono, 0, 0);
  rejilla->addWidget(FTitulo, 0, 1);
  rejilla->setColumnStretch(1, 1);
  FTitulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  rejilla->addWidget(FTexto, 1, 0, 1, 2);
  // The window is held to the layout's size hint, so new texts or margins resize it.
  rejilla->setSizeConstraint(QLayout::SetFixedSize);

  FTemporizador.setSingleShot(true);
  connect(&FTemporizador, &QTimer::timeout, this, &QWidget::hide);
}

void TVentanaGlobo::Mostrar(const QString& titulo, const QString& texto, int duracion,
                            const QRect& icono) {
  FTitulo->setText(titulo);
  FTexto->setText(texto);

  // The body's size comes from the layout without the arrow; the arrow's room is added to the
  // margin on its side.
  layout()->setContentsMargins(kMargen, kMargen, kMargen, kMargen);
  layout()->activate();
  const QSize caja = layout()->totalSizeHint();
  QScreen* pantalla = nullptr;
  // screenAt gives null for a point outside the screens, hence the fallback to the primary one.
  if (!icono.isEmpty()) pantalla = QGuiApplication::screenAt(icono.center());
  if (pantalla == nullptr) pantalla = QGuiApplication::primaryScreen();
  const QRect area = pantalla != nullptr ? pantalla->availableGeometry() : QRect();
  FColocacion = ColocarGlobo(icono, caja, area);

  const int arriba = FColocacion.ConFlecha && FColocacion.FlechaArriba ? kFlecha : 0;
  const int abajo = FColocacion.ConFlecha && !FColocacion.FlechaArriba ? kFlecha : 0;
  layout()->setContentsMargins(kMargen, kMargen + arriba, kMargen, kMargen + abajo);
  layout()->activate();
  adjustSize();
  move(FColocacion.Esquina);
  // Cut here even when the size is unchanged: the arrow may have moved, and then no resizeEvent
  // renews the mask.
  setMask(QRegion(Contorno(0).toFillPolygon().toPolygon()));
  show();
  raise();
  update();
  // Starting a running timer restarts it, so a balloon shown again while visible gets its whole
  // duration.
  FTemporizador.start(duracion);
}

QPainterPath TVentanaGlobo::Contorno(double borde) const {
  const bool flecha = FColocacion.ConFlecha;
  const bool arriba = flecha && FColocacion.FlechaArriba;
  const bool abajo = flecha && !FColocacion.FlechaArriba;
  const QRectF cuerpo(borde, (arriba ? kFlecha : 0) + borde, width() - 2 * borde,
                      height() - (flecha ? kFlecha : 0) - 2 * borde);
  QPainterPath contorno;
  contorno.addRoundedRect(cuerpo, kRadio, kRadio);
  if (flecha) {
    const double punta = FColocacion.PuntaX + 0.5;
    QPainterPath triangulo;
    if (arriba) {
      triangulo.moveTo(punta, borde);
      // The base reaches one pixel into the body, so that united() gives a single outline with no
      // line between arrow and body.
      triangulo.lineTo(punta + kAnchoFlecha / 2.0, cuerpo.top() + 1);
      triangulo.lineTo(punta - kAnchoFlecha / 2.0, cuerpo.top() + 1);
    } else if (abajo) {
      triangulo.moveTo(punta, height() - borde);
      triangulo.lineTo(punta + kAnchoFlecha / 2.0, cuerpo.bottom() - 1);
      triangulo.lineTo(punta - kAnchoFlecha / 2.0, cuerpo.bottom() - 1);
    }
    triangulo.closeSubpath();
    contorno = contorno.united(triangulo);
  }
  return contorno;
}

void TVentanaGlobo::paintEvent(QPaintEvent*) {
  QPainter pintor(this);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
  pintor.setBrush(palette().window());
  pintor.drawPath(Contorno(0.5));
}

void TVentanaGlobo::mousePressEvent(QMouseEvent*) { hide(); }

void TVentanaGlobo::hideEvent(QHideEvent* evento) {
  QWidget::hideEvent(evento);
  // After a click the timer is still running; left alone, it would fire later for a balloon
  // already gone.
  FTemporizador.stop();
  emit oculto();
}

void TVentanaGlobo::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  // A mask made for the old size would clip a window that grew. During Mostrar this can run with
  // the previous placement; the mask set there afterwards replaces it.
  setMask(QRegion(Contorno(0).toFillPolygon().toPolygon()));
}
