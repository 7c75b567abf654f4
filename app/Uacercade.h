// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: name and version, an author text and two links.
#pragma once

#include <QLabel>
#include <QWidget>

class QFrame;
class QKeyEvent;
class QMouseEvent;
class QShowEvent;
class QPushButton;

// A link: a label that reports a click of the left mouse button (pressed and released over it),
// and, as a link of a web page, takes the focus with Tab and is followed with Enter or Space.
class TEtiquetaEnlace : public QLabel {
  Q_OBJECT
 public:
  explicit TEtiquetaEnlace(const QString& texto, QWidget* parent = nullptr);

  // Follows the link, as a click does (a screen reader's "press").
  void Activar() { emit clicked(); }

 signals:
  void clicked();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FPulsada = false;
};

class TformAcercade : public QWidget {
  Q_OBJECT
 public:
  explicit TformAcercade(QWidget* parent = nullptr);

  // Controls, in declaration order.
  QFrame* shapAcercade = nullptr;
  QLabel* lbProyecto = nullptr;
  QLabel* lbAutor = nullptr;
  QPushButton* btnAceptarAcercade = nullptr;
  TEtiquetaEnlace* lbPagWeb = nullptr;
  TEtiquetaEnlace* lbCorreo = nullptr;
  QFrame* bvSeparador = nullptr;

  // Fills the labels; run once, by the constructor.
  void FormCreate();
  void lbPagWebClick();
  void lbCorreoClick();
  void btnAceptarAcercadeClick();

 protected:
  // The button's picture is taken from the style when the box is first shown: the style reads it
  // from a file of its own, which is not worth doing for a box that may never be opened.
  void showEvent(QShowEvent* event) override;

 private:
  void CrearControles();
  // Asks `pregunta` without waiting for the answer; on Yes hides the box, lets the screen repaint
  // and opens `destino` with the desktop's default handler.
  void AbrirEnlace(const QString& pregunta, const QString& destino);
};

extern TformAcercade* formAcercade;
