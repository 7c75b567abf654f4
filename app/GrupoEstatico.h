// SPDX-License-Identifier: GPL-3.0-or-later
// A group box whose look (the window's background below it, its frame and its title) is painted
// by the style once and kept as a picture: a repaint of some of its area, as a child label that
// changes asks for, copies that part of the picture instead of drawing the frame and shaping the
// title again. The picture is painted anew when the size, the title, the style, the palette, the
// font or the state it shows changes. A group box that can be checked, or one on a background
// that is not one plain colour, is painted by the style every time.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QString>

class TGrupoEstatico : public QGroupBox {
  Q_OBJECT
 public:
  explicit TGrupoEstatico(const QString& titulo, QWidget* parent = nullptr);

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

  QImage FAspecto;
  TClave FClave;
};
