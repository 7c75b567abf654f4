// SPDX-License-Identifier: GPL-3.0-or-later
// A group box whose look (the window's background below it, its frame and its title) is painted
// by the style once and kept as a picture: a repaint of some of its area copies that part of the
// picture instead of drawing the frame and shaping the title again, and a child that paints its
// own background (the progress window's position label) takes it from the picture as well. The
// picture is painted anew when the size, the title, the style, the palette, the font or the
// state it shows changes. A group box that can be checked, or one on a background that is not one
// plain colour, is painted by the style every time and keeps no picture.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QString>

class QPainter;

class TGrupoEstatico : public QGroupBox {
  Q_OBJECT
 public:
  explicit TGrupoEstatico(const QString& titulo, QWidget* parent = nullptr);

  // Paints with a child's painter what the group box shows below the child's `zona` (in the
  // child's coordinates); false, painting nothing, when the group box keeps no picture.
  bool PintarDebajo(QPainter& pintor, const QWidget& hijo, const QRect& zona);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What the kept picture was painted for.
  struct TClave {
    QSize Tamano;
    qreal Escala = 0;
    QString Titulo;
    QColor Fondo;
    bool Activa = false;
    bool Plana = false;
    int Alineacion = 0;
    bool operator==(const TClave&) const = default;
  };

  // The kept picture, painted anew when it is out of date; null when none can be kept.
  const QImage& Aspecto();
  void Copiar(QPainter& pintor, const QRect& zona, const QPoint& desde);

  QImage FAspecto;
  TClave FClave;
};
