// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MedidorNivel.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "app/VentanaComun.h"

TMedidorNivel::TMedidorNivel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Each change repaints the bar only when the segments it lights (or their colours) change, and
// then only those segments: a level that moves within one segment costs no painting.
void TMedidorNivel::SetValue(int value) {
  const int antes = SegmentosEncendidos();
  const bool otroValor = value != FValue;
  FValue = value;
  if (otroValor && QAccessible::isActive()) {
    // A screen reader reads the level's value, not its segments.
    QAccessibleValueChangeEvent cambio(this, value);
    QAccessible::updateAccessibility(&cambio);
  }
  const int ahora = SegmentosEncendidos();
  if (ahora != antes) Repintar(Segmentos(std::min(antes, ahora), std::max(antes, ahora)));
}

void TMedidorNivel::SetRange(int minimum, int maximum) {
  const int antes = SegmentosEncendidos();
  FMinimum = minimum;
  FMaximum = std::max(minimum, maximum);
  const int ahora = SegmentosEncendidos();
  if (ahora != antes) Repintar(Segmentos(std::min(antes, ahora), std::max(antes, ahora)));
}

void TMedidorNivel::SetBarColor(const QColor& color) {
  if (color == FBarColor) return;
  FBarColor = color;
  Repintar(rect());
}

void TMedidorNivel::SetBackColor(const QColor& color) {
  if (color == FBackColor) return;
  FBackColor = color;
  Repintar(rect());
}

void TMedidorNivel::Repintar(const QRect& zona) {
  if (!EnPantalla(this)) {
    // A hidden widget paints nothing anyway and is painted whole when shown; a minimised one
    // keeps the change for PonerAlDia.
    FPendiente = isVisible();
    return;
  }
  update(zona);
}

void TMedidorNivel::PonerAlDia() {
  if (!FPendiente) return;
  FPendiente = false;
  update();
}

int TMedidorNivel::SegmentosEncendidos() const {
  if (FMaximum == FMinimum) return 0;
  const int64_t valor = std::clamp(FValue, FMinimum, FMaximum) - int64_t{FMinimum};
  return static_cast<int>(valor * kSegmentos / (int64_t{FMaximum} - FMinimum));
}

namespace {

// Inside the sunken one-pixel frame and a one-pixel margin.
QRect Interior(const QRect& borde) { return borde.adjusted(2, 2, -2, -2); }

}  // namespace

QRect TMedidorNivel::Segmentos(int desde, int hasta) const {
  const QRect interior = Interior(rect());
  const int alto = interior.height() / kSegmentos;
  if (alto <= 0 || desde >= hasta) return {};
  const int abajo = interior.bottom() + 1 - desde * alto;
  return QRect(interior.left(), abajo - (hasta - desde) * alto, interior.width(),
               (hasta - desde) * alto);
}

// Paints what lies in the area asked for: the back colour, the frame where the area reaches it,
// and the lit segments it meets.
void TMedidorNivel::paintEvent(QPaintEvent* event) {
  QPainter pintor(this);
  const QRect borde = rect();
  const QRect zona = event->rect();
  const QRect interior = Interior(borde);
  pintor.fillRect(zona, FBackColor);
  if (!interior.contains(zona)) {
    // A sunken one-pixel frame around the back colour.
    pintor.setPen(palette().color(QPalette::Dark));
    pintor.drawLine(borde.topLeft(), borde.topRight());
    pintor.drawLine(borde.topLeft(), borde.bottomLeft());
    pintor.setPen(palette().color(QPalette::Light));
    pintor.drawLine(borde.bottomLeft(), borde.bottomRight());
    pintor.drawLine(borde.topRight(), borde.bottomRight());
  }

  const int alto = interior.height() / kSegmentos;
  if (alto <= 0) return;
  const int encendidos = SegmentosEncendidos();
  const int hueco = alto >= 2 ? 1 : 0;
  for (int i = 0; i < encendidos; ++i) {
    const int abajo = interior.bottom() + 1 - i * alto;
    const QRect segmento(interior.left(), abajo - alto, interior.width(), alto - hueco);
    if (segmento.intersects(zona)) pintor.fillRect(segmento, FBarColor);
  }
}
