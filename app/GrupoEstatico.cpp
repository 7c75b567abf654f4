// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GrupoEstatico.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

// Serves two painters from one cached picture: the group box's own paintEvent and a child's
// painting through PintarDebajo. Both call Aspecto first, which renews the picture or leaves it
// null, and only then Copiar, which reads FAspecto as it stands. changeEvent drops the picture for
// changes that the key does not fully record.
TGrupoEstatico::TGrupoEstatico(const QString& titulo, QWidget* parent)
    : QGroupBox(titulo, parent) {}

const QImage& TGrupoEstatico::Aspecto() {
  // What lies below: the background of the nearest ancestor that paints one (the window fills
  // its own).
  const QWidget* debajo = parentWidget();
  while (debajo != nullptr && !debajo->isWindow() && !debajo->autoFillBackground()) {
    debajo = debajo->parentWidget();
  }
  const QBrush fondo =
      debajo != nullptr ? debajo->palette().brush(debajo->backgroundRole()) : QBrush();
  if (debajo == nullptr || isCheckable() || fondo.style() != Qt::SolidPattern) {
    FAspecto = QImage();
    return FAspecto;
  }
  // Whatever the picture depends on must be in this key or be caught by changeEvent, or a stale
  // picture would be copied.
  TClave clave;
  clave.Tamano = size();
  clave.Escala = devicePixelRatio();
  clave.Titulo = title();
  clave.Fondo = fondo.color();
  clave.Activa = isActiveWindow();
  clave.Plana = isFlat();
  clave.Alineacion = int(alignment());
  if (FAspecto.isNull() || clave != FClave) {
    // Sized in device pixels: a box of 200 by 100 at scale 1.5 gets 300 by 150. The ratio set next
    // lets the style keep drawing in logical coordinates.
    FAspecto = QImage(size() * clave.Escala, QImage::Format_ARGB32_Premultiplied);
    FAspecto.setDevicePixelRatio(clave.Escala);
    FAspecto.fill(fondo.color());
    // As the group box paints itself, on the picture instead of the window.
    QStylePainter pintor(&FAspecto, this);
    initPainter(&pintor);
    QStyleOptionGroupBox opcion;
    initStyleOption(&opcion);
    pintor.drawComplexControl(QStyle::CC_GroupBox, opcion);
    FClave = clave;
  }
  return FAspecto;
}

void TGrupoEstatico::Copiar(QPainter& pintor, const QRect& zona, const QPoint& desde) {
  const qreal escala = FAspecto.devicePixelRatio();
  // The target is in logical units, the source in device pixels: at scale 2, a 30 by 10 area at
  // (5, 0) with `desde` (10, 20) is read from (30, 40), 60 by 20.
  pintor.drawImage(QRectF(zona), FAspecto,
                   QRectF(QPointF(zona.topLeft() + desde) * escala, QSizeF(zona.size()) * escala));
}

void TGrupoEstatico::paintEvent(QPaintEvent* event) {
  if (Aspecto().isNull()) {
    QGroupBox::paintEvent(event);
    return;
  }
  QPainter pintor(this);
  for (const QRect& zona : event->region()) Copiar(pintor, zona, QPoint());
}

bool TGrupoEstatico::PintarDebajo(QPainter& pintor, const QWidget& hijo, const QRect& zona) {
  // Only a direct child will do, because pos() is relative to the child's own parent.
  if (hijo.parentWidget() != this || Aspecto().isNull()) return false;
  Copiar(pintor, zona, hijo.pos());
  return true;
}

void TGrupoEstatico::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
      FAspecto = QImage();
      break;
    default:
      break;
  }
  QGroupBox::changeEvent(event);
}
