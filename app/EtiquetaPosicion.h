// SPDX-License-Identifier: GPL-3.0-or-later
// The position label of the progress window: one line of text that sizes itself to its text (up
// to its maximum width), as a label with automatic size does, and is drawn as the style draws a
// label's text.
//
// It is made for a text that changes at every level event, a fixed prefix + a time + a fixed
// suffix ("Posicion: " + "8.25" + " segs."): the two fixed pieces and each character of the
// times are shaped once, and every new time is drawn from those glyphs without shaping the text
// again; only the part of the line whose glyphs changed is repainted. Glyphs are put together
// this way only where that gives exactly what shaping the whole text gives: once per font, a text
// holding every pair of those characters is shaped and each character must come out with the
// same glyph and advance wherever it stands (no kerning or substitution across them). Any other
// text, a font that fails that check, or a disabled label is shaped and drawn the usual way.
//
// It paints its own background, what its parent shows below it (taken from the kept picture of
// the progress window's group box), so that a new text repaints the label alone. While its
// window is hidden or minimised a new text is only kept: nothing is measured or painted until
// the window is on screen again.
#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

class TEtiquetaPosicion : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)
 public:
  TEtiquetaPosicion(const QString& texto, const QString& prefijo, const QString& sufijo,
                    QWidget* parent = nullptr);

  QString text() const { return FTexto; }
  // Shows the text, resized to it; the same text again does nothing.
  void setText(const QString& texto);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Whether the text on show is drawn from the kept glyphs rather than shaped.
  bool Compuesto() const { return FCompuesto; }
  // Brings the size and the picture up to the text kept while the window was not on screen.
  void PonerAlDia();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Glyphs of one font with their advances, in the order of the characters.
  struct TGlifos {
    QList<quint32> Indices;
    QList<qreal> Avances;
  };
  // What is kept for the current font.
  struct TFormas {
    bool Preparadas = false;
    bool Validas = false;
    QRawFont Fuente;
    qreal Ascenso = 0;
    qreal AltoLinea = 0;
    int Alto = 0;
    TGlifos Prefijo, Sufijo;
    QHash<QChar, std::pair<quint32, qreal>> Caracteres;
    // How far the ink of any kept glyph reaches left of its origin and right of its advance.
    qreal SobranteIzquierdo = 0, SobranteDerecho = 0;
  };

  // Shapes the check text for these characters (and the ones kept already) and keeps the glyphs
  // if every character came out alike everywhere.
  void Preparar(const QString& nuevos);
  // The glyphs of `texto` put together from the kept ones; false when it cannot be.
  bool Componer(const QString& texto, QList<quint32>* indices, QList<QPointF>* posiciones,
                qreal* ancho);
  // Measures and (when on screen) repaints after a change of text or font.
  void Mostrar(bool todo);
  QSize TamanoModelado(const QString& texto) const;
  // What the parent shows below `zona`.
  void PintarFondo(QPainter& pintor, const QRect& zona);
  void Olvidar();

  QString FTexto;
  const QString FPrefijo;
  const QString FSufijo;
  TFormas FFormas;
  // The text on show when FCompuesto: its glyph run and width.
  bool FCompuesto = false;
  QGlyphRun FLinea;
  qreal FAncho = 0;
  QSize FTamano;
  // A text set while not on screen, not measured yet.
  bool FPendiente = false;
};
