// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own balloon: a small pop-up with the information icon, a bold title and a text,
// pointing at the tray icon when its place is known. Used where no notification service shows
// the balloon. A click on it, or the end of its time, removes it.
#pragma once

#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

class QLabel;

// Where the balloon goes: the top-left corner of its window, whether the arrow is on its top
// edge (the balloon hangs below the icon) or on its bottom edge, and the arrow tip's x within
// the window. Without a known icon (an empty rectangle) the balloon has no arrow and sits in the
// top right corner of the screen area.
struct TColocacionGlobo {
  QPoint Esquina;
  bool ConFlecha = false;
  bool FlechaArriba = false;
  int PuntaX = 0;
};

// `caja` is the balloon's body without the arrow; `pantalla` the screen area it must stay in.
TColocacionGlobo ColocarGlobo(const QRect& icono, const QSize& caja, const QRect& pantalla);

class TVentanaGlobo : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFlecha = 10;  // height of the arrow

  TVentanaGlobo();

  // Shows the balloon for `duracion` ms, pointing at `icono` (global coordinates; empty when
  // unknown).
  void Mostrar(const QString& titulo, const QString& texto, int duracion, const QRect& icono);

  const TColocacionGlobo& Colocacion() const { return FColocacion; }

 signals:
  // The balloon was removed (its time ended, a click, or hide()).
  void oculto();

 protected:
  void paintEvent(QPaintEvent* evento) override;
  void hideEvent(QHideEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;

 private:
  // The outline: `borde` 0.5 for the pen's line, 0 for the window's shape.
  QPainterPath Contorno(double borde) const;

  QLabel* FTitulo = nullptr;
  QLabel* FTexto = nullptr;
  QTimer FTemporizador;
  TColocacionGlobo FColocacion;
};
