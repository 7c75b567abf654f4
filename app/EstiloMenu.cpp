// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EstiloMenu.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include "app/VentanaComun.h"

namespace {

constexpr int kMargenTexto = 8;  // between the picture column and the caption
// Free space right of the caption or shortcut. DibujarEntrada and sizeFromContents must both use
// it, or the text no longer fits the measured width.
constexpr int kMargenDerecho = 18;

}  // namespace

// Fusion draws whatever the overrides pass on. The palette is read once, here, so a later palette
// change does not reach FColores.
TEstiloMenuPlano::TEstiloMenuPlano() : QProxyStyle(QStyleFactory::create("Fusion")) {
  const QPalette paleta = QApplication::palette();
  const QColor caraBoton = paleta.color(QPalette::Button);
  const QColor textoMenu = paleta.color(QPalette::WindowText);
  FColores.Color = Qt::white;
  FColores.IconBackColor = caraBoton;
  FColores.SelectColor = caraBoton;
  FColores.SelectBorderColor = QColor(0x80, 0x80, 0x80);
  FColores.FontColor = textoMenu;
  FColores.SelectFontColor = textoMenu;
  FColores.DisabledColor = QColor(0x80, 0x80, 0x80);
  FColores.SeparatorColor = caraBoton;
  FColores.BorderColor = QColor(0x80, 0x80, 0x80);
}

void TEstiloMenuPlano::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  if (element == PE_PanelMenu || element == PE_FrameMenu) {
    const QRect r = option->rect;
    // Only the panel is filled; the frame alone leaves what is already painted inside it.
    if (element == PE_PanelMenu) painter->fillRect(r, FColores.Color);
    painter->setPen(FColores.BorderColor);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1 to
    // stay inside r.
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TEstiloMenuPlano::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  if (element == CE_MenuItem) {
    if (const auto* entrada = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      DibujarEntrada(*entrada, painter);
      return;
    }
  }
  if (element == CE_MenuEmptyArea) {
    painter->fillRect(option->rect, FColores.Color);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

// Paints in layers, each over the last: background, picture column, selection, icon, text. Both
// exits restore the painter that drawControl lent.
void TEstiloMenuPlano::DibujarEntrada(const QStyleOptionMenuItem& entrada, QPainter* pintor) const {
  const QRect r = entrada.rect;
  const QRect columna(r.left(), r.top(), kIconWidth, r.height());
  pintor->save();
  pintor->fillRect(r, FColores.Color);
  pintor->fillRect(columna, FColores.IconBackColor);

  if (entrada.menuItemType == QStyleOptionMenuItem::Separator) {
    const int y = r.center().y();
    pintor->setPen(FColores.SeparatorColor);
    // QRect::right() is the last pixel inside, so with r.left() at 0 the line starts at 23 + 8 =
    // 31.
    pintor->drawLine(columna.right() + kMargenTexto, y, r.right(), y);
    pintor->restore();
    return;
  }

  const bool activa = entrada.state & State_Enabled;
  // A disabled entry gets no selection frame, even under the pointer.
  const bool elegida = activa && (entrada.state & State_Selected);
  if (elegida) {
    // For an entry 100 wide and 22 high the outline runs over x 1 to 98 and y 0 to 21, leaving one
    // pixel free at each side.
    const QRect marco = r.adjusted(1, 0, -2, -1);
    pintor->fillRect(marco, FColores.SelectColor);
    pintor->setPen(FColores.SelectBorderColor);
    pintor->drawRect(marco);
  }

  if (!entrada.icon.isNull()) {
    const int lado = pixelMetric(PM_SmallIconSize);
    // The pixmap is requested for the device's pixel ratio, then drawn into a square of logical
    // pixels, so it stays sharp on scaled screens.
    const QPixmap imagen =
        entrada.icon.pixmap(QSize(lado, lado), pintor->device()->devicePixelRatioF(),
                            activa ? QIcon::Normal : QIcon::Disabled);
    QRect lugar(0, 0, lado, lado);
    lugar.moveCenter(columna.center());
    pintor->drawPixmap(lugar, imagen);
  }

  QString texto = entrada.text;
  QString atajo;
  // Qt puts the shortcut after a tab: "Abrir\tCtrl+A" splits into "Abrir" and "Ctrl+A". Without a
  // tab, atajo stays empty.
  if (const int tab = texto.indexOf(QLatin1Char('\t')); tab >= 0) {
    atajo = texto.mid(tab + 1);
    texto.truncate(tab);
  }
  pintor->setFont(entrada.font);
  pintor->setPen(!activa ? FColores.DisabledColor
                         : (elegida ? FColores.SelectFontColor : FColores.FontColor));
  // Caption and shortcut share this area, aligned to opposite ends; the width from
  // sizeFromContents keeps them apart.
  const QRect zonaTexto = r.adjusted(kIconWidth + kMargenTexto, 0, -kMargenDerecho, 0);
  const int banderas = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  pintor->drawText(zonaTexto, banderas | Qt::AlignLeft, texto);
  if (!atajo.isEmpty()) pintor->drawText(zonaTexto, banderas | Qt::AlignRight, atajo);
  pintor->restore();
}

// Menu entries ignore the proposed size and are measured from their own text, with the same
// margins that DibujarEntrada uses.
QSize TEstiloMenuPlano::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& size, const QWidget* widget) const {
  if (type == CT_MenuItem) {
    if (const auto* entrada = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      if (entrada->menuItemType == QStyleOptionMenuItem::Separator) {
        return {kIconWidth + kMargenTexto, kAltoSeparador};
      }
      const QFontMetrics medidas(entrada->font);
      QString texto = entrada->text;
      // Mnemonic marks are drawn as underlines and take no width, so they are removed before
      // measuring.
      int ancho = medidas.horizontalAdvance(texto.remove(QLatin1Char('&')));
      if (texto.contains(QLatin1Char('\t'))) ancho += 2 * kMargenTexto;
      // A caption 60 wide without a shortcut gives 24 + 8 + 60 + 18 = 110.
      return {kIconWidth + kMargenTexto + ancho + kMargenDerecho, kAltoEntrada};
    }
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int TEstiloMenuPlano::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
  switch (metric) {
    case PM_SmallIconSize:
      // DibujarEntrada reads this too; 16 centred in the 24-wide column leaves 4 on each side.
      return 16;
    case PM_MenuPanelWidth:
      // Room for the one-pixel frame that drawPrimitive draws around the menu.
      return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
      return 1;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}
