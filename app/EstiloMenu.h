// SPDX-License-Identifier: GPL-3.0-or-later
// The flat look of the tray menu: white entries beside a picture column of the button face
// colour, a grey frame around the selected entry, and the menu font.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QStyleOptionMenuItem;

struct TColoresMenu {
  QColor Color;              // menu background
  QColor IconBackColor;      // picture column
  QColor SelectColor;        // selected entry
  QColor SelectBorderColor;  // frame of the selected entry
  QColor FontColor;
  QColor SelectFontColor;
  QColor DisabledColor;  // text of a disabled entry
  QColor SeparatorColor;
  QColor BorderColor;  // frame of the whole menu
};

class TEstiloMenuPlano : public QProxyStyle {
  Q_OBJECT
 public:
  static constexpr int kIconWidth = 24;  // picture column
  static constexpr int kAltoEntrada = 22;
  static constexpr int kAltoSeparador = 5;

  TEstiloMenuPlano();

  const TColoresMenu& Colores() const { return FColores; }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;

 private:
  void DibujarEntrada(const QStyleOptionMenuItem& entrada, QPainter* pintor) const;

  TColoresMenu FColores;
};
