// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EtiquetaPosicion.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "app/GrupoEstatico.h"
#include "app/VentanaComun.h"

namespace {

// A label's alignment: left, centred vertically, tabs expanded. The style draws the text with
// these flags, and the size is measured with them less the vertical ones.
constexpr int kAlineacion = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs;
constexpr int kMedida = Qt::AlignLeft | Qt::TextExpandTabs;
// The characters of the times that are kept at most; a text with more different ones is shaped.
constexpr int kCaracteresMaximos = 32;

// One line of text as shaped in one font.
struct TLinea {
  QList<quint32> Indices;
  QList<QPointF> Posiciones;
  QRawFont Fuente;
  qreal Ancho = 0;
  qreal Alto = 0;
};

// Shapes `texto` as the style lays out a label's single line, left to right; false unless it
// comes out as one run of one font with one glyph per character, all on one baseline.
bool Formar(const QString& texto, const QFont& fuente, TLinea* linea) {
  QTextLayout composicion(texto, fuente);
  QTextOption opcion(Qt::AlignLeft);
  opcion.setWrapMode(QTextOption::ManualWrap);
  opcion.setTextDirection(Qt::LeftToRight);
  composicion.setTextOption(opcion);
  composicion.beginLayout();
  QTextLine renglon = composicion.createLine();
  if (!renglon.isValid()) {
    composicion.endLayout();
    return false;
  }
  renglon.setLineWidth(1e6);
  composicion.endLayout();
  const QList<QGlyphRun> tramos = composicion.glyphRuns();
  if (tramos.size() != 1) return false;
  linea->Indices = tramos[0].glyphIndexes();
  linea->Posiciones = tramos[0].positions();
  linea->Fuente = tramos[0].rawFont();
  linea->Ancho = renglon.naturalTextWidth();
  linea->Alto = renglon.height();
  if (linea->Indices.size() != texto.size() || linea->Posiciones.size() != texto.size()) {
    return false;
  }
  return std::all_of(linea->Posiciones.begin(), linea->Posiciones.end(),
                     [&](const QPointF& p) { return p.y() == linea->Posiciones[0].y(); });
}

// A text in which every ordered pair of the characters stands side by side, each pair once: the
// de Bruijn sequence of order 2 over them, closed with its first character.
QString TodosLosPares(const QString& caracteres) {
  const qsizetype k = caracteres.size();
  QString pares;
  if (k == 0) return pares;
  // Lyndon words of length 1 or 2 in lexicographic order, each written out when its length
  // divides 2: (i) then (i, j) for every j > i.
  for (qsizetype i = 0; i < k; ++i) {
    pares += caracteres[i];
    for (qsizetype j = i + 1; j < k; ++j) {
      pares += caracteres[i];
      pares += caracteres[j];
    }
  }
  pares += caracteres[0];
  return pares;
}

// Whether a glyph stands in the same place with the same index in both lines.
bool Igual(const QList<quint32>& indicesA, const QList<QPointF>& posicionesA, qsizetype a,
           const QList<quint32>& indicesB, const QList<QPointF>& posicionesB, qsizetype b) {
  return indicesA[a] == indicesB[b] && posicionesA[a] == posicionesB[b];
}

}  // namespace

TEtiquetaPosicion::TEtiquetaPosicion(const QString& texto, const QString& prefijo,
                                     const QString& sufijo, QWidget* parent)
    : QWidget(parent), FTexto(texto), FPrefijo(prefijo), FSufijo(sufijo) {
  setAccessibleName(texto);
  // It paints what lies below it itself, so that a new text paints nothing but the label.
  setAttribute(Qt::WA_OpaquePaintEvent);
  Mostrar(true);
}

void TEtiquetaPosicion::setText(const QString& texto) {
  if (texto == FTexto) return;
  FTexto = texto;
  setAccessibleName(texto);
  if (!EnPantalla(this)) {
    FPendiente = true;
    return;
  }
  Mostrar(false);
}

void TEtiquetaPosicion::PonerAlDia() {
  if (FPendiente) Mostrar(true);
}

QSize TEtiquetaPosicion::sizeHint() const { return FPendiente ? TamanoModelado(FTexto) : FTamano; }

QSize TEtiquetaPosicion::TamanoModelado(const QString& texto) const {
  return fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), kMedida, texto).size();
}

void TEtiquetaPosicion::Olvidar() {
  FFormas = TFormas();
  FCompuesto = false;
  FLinea = QGlyphRun();
}

void TEtiquetaPosicion::Preparar(const QString& nuevos) {
  QString alfabeto;
  const auto anadir = [&](QChar c) {
    if (!alfabeto.contains(c)) alfabeto += c;
  };
  for (auto it = FFormas.Caracteres.cbegin(); it != FFormas.Caracteres.cend(); ++it) {
    anadir(it.key());
  }
  // Every digit at once: a time brings them one after the other.
  for (char c = '0'; c <= '9'; ++c) anadir(QLatin1Char(c));
  for (const QChar c : nuevos) anadir(c);
  // The characters that meet the time across the two fixed pieces.
  if (!FPrefijo.isEmpty()) anadir(FPrefijo.back());
  if (!FSufijo.isEmpty()) anadir(FSufijo.front());

  FFormas = TFormas();
  FFormas.Preparadas = true;
  if (alfabeto.size() > kCaracteresMaximos) return;
  // Every ordered pair of the characters once, between the two fixed pieces.
  const QString prueba = FPrefijo + TodosLosPares(alfabeto) + FSufijo;
  TLinea linea;
  if (!Formar(prueba, font(), &linea) || linea.Posiciones[0].x() != 0) return;

  const qsizetype n = linea.Indices.size();
  QList<qreal> avances(n);
  for (qsizetype i = 0; i + 1 < n; ++i) {
    avances[i] = linea.Posiciones[i + 1].x() - linea.Posiciones[i].x();
  }
  avances[n - 1] = linea.Ancho - linea.Posiciones[n - 1].x();

  // Each character between the pieces, and the last of the prefix and the first of the suffix,
  // must come out with one glyph and one advance wherever it stands.
  const qsizetype desde = FPrefijo.isEmpty() ? 0 : FPrefijo.size() - 1;
  const qsizetype hasta = FSufijo.isEmpty() ? n - 1 : n - FSufijo.size();
  for (qsizetype i = desde; i <= hasta; ++i) {
    const std::pair<quint32, qreal> glifo{linea.Indices[i], avances[i]};
    const auto encontrado = FFormas.Caracteres.constFind(prueba[i]);
    if (encontrado == FFormas.Caracteres.cend()) {
      FFormas.Caracteres.insert(prueba[i], glifo);
    } else if (*encontrado != glifo) {
      FFormas.Caracteres.clear();
      return;
    }
  }
  for (qsizetype i = 0; i < FPrefijo.size(); ++i) {
    FFormas.Prefijo.Indices.append(linea.Indices[i]);
    FFormas.Prefijo.Avances.append(avances[i]);
  }
  for (qsizetype i = n - FSufijo.size(); i < n; ++i) {
    FFormas.Sufijo.Indices.append(linea.Indices[i]);
    FFormas.Sufijo.Avances.append(avances[i]);
  }
  FFormas.Fuente = linea.Fuente;
  FFormas.Ascenso = linea.Posiciones[0].y();
  FFormas.AltoLinea = linea.Alto;
  FFormas.Alto = TamanoModelado(FPrefijo + FSufijo).height();
  // How far the ink of the kept glyphs reaches beyond their own advance, either side.
  const auto medir = [&](quint32 indice, qreal avance) {
    const QRectF tinta = FFormas.Fuente.boundingRect(indice);
    if (tinta.isEmpty()) return;
    FFormas.SobranteIzquierdo = std::max(FFormas.SobranteIzquierdo, -tinta.left());
    FFormas.SobranteDerecho = std::max(FFormas.SobranteDerecho, tinta.right() - avance);
  };
  for (const auto& [indice, avance] : FFormas.Caracteres) medir(indice, avance);
  for (const TGlifos* pieza : {&FFormas.Prefijo, &FFormas.Sufijo}) {
    for (qsizetype i = 0; i < pieza->Indices.size(); ++i) {
      medir(pieza->Indices[i], pieza->Avances[i]);
    }
  }
  FFormas.Validas = true;
}

bool TEtiquetaPosicion::Componer(const QString& texto, QList<quint32>* indices,
                                 QList<QPointF>* posiciones, qreal* ancho) {
  if (texto.size() < FPrefijo.size() + FSufijo.size() || !texto.startsWith(FPrefijo) ||
      !texto.endsWith(FSufijo)) {
    return false;
  }
  const QStringView tiempo =
      QStringView(texto).mid(FPrefijo.size(), texto.size() - FPrefijo.size() - FSufijo.size());
  if (!FFormas.Preparadas) Preparar(tiempo.toString());
  if (!FFormas.Validas) return false;
  QString nuevos;
  for (const QChar c : tiempo) {
    if (!FFormas.Caracteres.contains(c) && !nuevos.contains(c)) nuevos += c;
  }
  if (!nuevos.isEmpty()) {
    Preparar(nuevos);
    if (!FFormas.Validas) return false;
  }

  const qsizetype n = texto.size();
  indices->resize(n);
  posiciones->resize(n);
  qreal x = 0;
  qsizetype i = 0;
  const auto poner = [&](quint32 indice, qreal avance) {
    (*indices)[i] = indice;
    (*posiciones)[i] = QPointF(x, FFormas.Ascenso);
    x += avance;
    ++i;
  };
  for (qsizetype j = 0; j < FFormas.Prefijo.Indices.size(); ++j) {
    poner(FFormas.Prefijo.Indices[j], FFormas.Prefijo.Avances[j]);
  }
  for (const QChar c : tiempo) {
    const std::pair<quint32, qreal> glifo = FFormas.Caracteres.value(c);
    poner(glifo.first, glifo.second);
  }
  for (qsizetype j = 0; j < FFormas.Sufijo.Indices.size(); ++j) {
    poner(FFormas.Sufijo.Indices[j], FFormas.Sufijo.Avances[j]);
  }
  *ancho = x;
  return true;
}

void TEtiquetaPosicion::Mostrar(bool todo) {
  FPendiente = false;
  QList<quint32> indices;
  QList<QPointF> posiciones;
  qreal ancho = 0;
  const bool compuesto = isEnabled() && Componer(FTexto, &indices, &posiciones, &ancho);
  QRect cambio = rect();
  if (compuesto) {
    FTamano = QSize(int(std::ceil(ancho)), FFormas.Alto);
    if (FCompuesto && !todo) {
      // Only the glyphs between the first and the last that differ, with the ink that reaches
      // beyond them.
      const QList<quint32> antes = FLinea.glyphIndexes();
      const QList<QPointF> lugares = FLinea.positions();
      const qsizetype na = antes.size(), nb = indices.size();
      qsizetype inicio = 0;
      while (inicio < std::min(na, nb) &&
             Igual(antes, lugares, inicio, indices, posiciones, inicio)) {
        ++inicio;
      }
      qsizetype fin = 0;
      while (fin < std::min(na, nb) - inicio &&
             Igual(antes, lugares, na - 1 - fin, indices, posiciones, nb - 1 - fin)) {
        ++fin;
      }
      const auto x = [](const QList<QPointF>& p, qsizetype i, qreal total) {
        return i < p.size() ? p[i].x() : total;
      };
      const qreal izquierda = std::min(x(lugares, inicio, FAncho), x(posiciones, inicio, ancho));
      const qreal derecha = std::max(x(lugares, na - fin, FAncho), x(posiciones, nb - fin, ancho));
      if (inicio == na && inicio == nb) {
        cambio = QRect();
      } else {
        const int desde = int(std::floor(izquierda - FFormas.SobranteIzquierdo)) - 1;
        const int hasta = int(std::ceil(derecha + FFormas.SobranteDerecho)) + 1;
        cambio = QRect(desde, 0, hasta - desde, height());
      }
    }
    FLinea.setRawFont(FFormas.Fuente);
    FLinea.setGlyphIndexes(indices);
    FLinea.setPositions(posiciones);
    FAncho = ancho;
  } else {
    FTamano = TamanoModelado(FTexto);
    FLinea = QGlyphRun();
  }
  FCompuesto = compuesto;
  const QSize tamano = FTamano.boundedTo(maximumSize()).expandedTo(minimumSize());
  if (size() != tamano) {
    resize(tamano);
    updateGeometry();
    cambio = rect();
  }
  if (!cambio.isEmpty()) update(cambio & rect());
}

void TEtiquetaPosicion::PintarFondo(QPainter& pintor, const QRect& zona) {
  QWidget* padre = parentWidget();
  if (padre == nullptr) {
    pintor.fillRect(zona, palette().brush(backgroundRole()));
    return;
  }
  // From the kept picture of the progress window's group box; any other parent paints itself
  // below the label.
  if (auto* grupo = qobject_cast<TGrupoEstatico*>(padre);
      grupo != nullptr && grupo->PintarDebajo(pintor, *this, zona)) {
    return;
  }
  padre->render(&pintor, zona.topLeft(), QRegion(zona.translated(pos())),
                QWidget::DrawWindowBackground);
}

void TEtiquetaPosicion::paintEvent(QPaintEvent* event) {
  QPainter pintor(this);
  PintarFondo(pintor, event->rect());
  QStyleOption opcion;
  opcion.initFrom(this);
  if (FCompuesto) {
    // The pen the style draws a label's text with.
    pintor.setPen(QPen(opcion.palette.brush(foregroundRole()), pintor.pen().widthF()));
    // Only the glyphs whose ink can reach the area to paint.
    const QList<QPointF> posiciones = FLinea.positions();
    const qreal izquierda = event->rect().left() - FFormas.SobranteDerecho - 1;
    const qreal derecha = event->rect().right() + 1 + FFormas.SobranteIzquierdo + 1;
    qsizetype desde = 0, hasta = posiciones.size();
    while (desde < hasta && desde + 1 < posiciones.size() &&
           posiciones[desde + 1].x() < izquierda) {
      ++desde;
    }
    while (hasta > desde && posiciones[hasta - 1].x() > derecha) --hasta;
    const QPointF origen(0, (height() - FFormas.AltoLinea) / 2);
    if (desde == 0 && hasta == posiciones.size()) {
      pintor.drawGlyphRun(origen, FLinea);
    } else if (desde < hasta) {
      QGlyphRun parte;
      parte.setRawFont(FLinea.rawFont());
      parte.setGlyphIndexes(FLinea.glyphIndexes().mid(desde, hasta - desde));
      parte.setPositions(posiciones.mid(desde, hasta - desde));
      pintor.drawGlyphRun(origen, parte);
    }
    return;
  }
  const int direccion =
      FTexto.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
  style()->drawItemText(
      &pintor, contentsRect(),
      QStyle::visualAlignment(FTexto.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                              Qt::Alignment(kAlineacion)) |
          direccion,
      opcion.palette, isEnabled(), FTexto, foregroundRole());
}

void TEtiquetaPosicion::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      Olvidar();
      Mostrar(true);
      break;
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
      Mostrar(true);
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

void TEtiquetaPosicion::showEvent(QShowEvent* event) {
  PonerAlDia();
  QWidget::showEvent(event);
}
