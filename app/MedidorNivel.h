// SPDX-License-Identifier: GPL-3.0-or-later
// A vertical segmented level meter: twenty segments of the bar colour on the back colour, lit
// from the bottom in proportion to the value within its range. A change repaints only the
// segments that go on or off; while its window is hidden or minimised nothing is painted, and the
// bar is brought up to date when the window is on screen again.
#pragma once

#include <QColor>
#include <QWidget>

class TMedidorNivel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSegmentos = 20;

  explicit TMedidorNivel(QWidget* parent = nullptr);

  int Value() const { return FValue; }
  int Minimum() const { return FMinimum; }
  int Maximum() const { return FMaximum; }
  // Values outside the range are shown as its nearest end.
  void SetValue(int value);
  void SetRange(int minimum, int maximum);
  void SetBarColor(const QColor& color);
  void SetBackColor(const QColor& color);

  // How many segments the current value lights.
  int SegmentosEncendidos() const;
  // Repaints what changed while the window was not on screen.
  void PonerAlDia();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The place of the segments from `desde` (counted from the bottom) up to before `hasta`, with
  // the gaps between them.
  QRect Segmentos(int desde, int hasta) const;
  // Repaints `zona`, or keeps it for later while not on screen.
  void Repintar(const QRect& zona);

  bool FPendiente = false;
  int FValue = 0;
  int FMinimum = 0;
  int FMaximum = 100;
  QColor FBarColor = Qt::red;
  QColor FBackColor = Qt::white;
};
