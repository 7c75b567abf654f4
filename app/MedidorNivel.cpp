// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MedidorNivel.h"

#include <QPainter>
#include <algorithm>

TMedidorNivel::TMedidorNivel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Each change repaints the bar only when the segments it lights (or their colours) change: a
// level that moves within one segment costs no painting.
void TMedidorNivel::SetValue(int value) {
  const int antes = SegmentosEncendidos();
  FValue = value;
  if (SegmentosEncendidos() != antes) update();
}

void TMedidorNivel::SetRange(int minimum, int maximum) {
  const int antes = SegmentosEncendidos();
  FMinimum = minimum;
  FMaximum = std::max(minimum, maximum);
  if (SegmentosEncendidos() != antes) update();
}

void TMedidorNivel::SetBarColor(const QColor& color) {
  if (color == FBarColor) return;
  FBarColor = color;
  update();
}

void TMedidorNivel::SetBackColor(const QColor& color) {
  if (color == FBackColor) return;
  FBackColor = color;
  update();
}

int TMedidorNivel::SegmentosEncendidos() const {
  if (FMaximum == FMinimum) return 0;
  const int64_t valor = std::clamp(FValue, FMinimum, FMaximum) - int64_t{FMinimum};
  return static_cast<int>(valor * kSegmentos / (int64_t{FMaximum} - FMinimum));
}

void TMedidorNivel::paintEvent(QPaintEvent*) {
  QPainter pintor(this);
  const QRect borde = rect();
  // A sunken one-pixel frame around the back colour.
  pintor.fillRect(borde, FBackColor);
  pintor.setPen(palette().color(QPalette::Dark));
  pintor.drawLine(borde.topLeft(), borde.topRight());
  pintor.drawLine(borde.topLeft(), borde.bottomLeft());
  pintor.setPen(palette().color(QPalette::Light));
  pintor.drawLine(borde.bottomLeft(), borde.bottomRight());
  pintor.drawLine(borde.topRight(), borde.bottomRight());

  const QRect interior = borde.adjusted(2, 2, -2, -2);
  const int alto = interior.height() / kSegmentos;
  if (alto <= 0) return;
  const int encendidos = SegmentosEncendidos();
  const int hueco = alto >= 2 ? 1 : 0;
  for (int i = 0; i < encendidos; ++i) {
    const int abajo = interior.bottom() + 1 - i * alto;
    pintor.fillRect(QRect(interior.left(), abajo - alto, interior.width(), alto - hueco),
                    FBarColor);
  }
}
