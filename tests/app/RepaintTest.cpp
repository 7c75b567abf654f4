// SPDX-License-Identifier: GPL-3.0-or-later
// What a level event costs the progress window on screen: the bar repaints only the segments
// that go on or off, the position label only the glyphs that changed, the group box around them
// is not drawn by the style again, and nothing is painted while the window is hidden or
// minimised. Whatever is repainted piecemeal must leave on screen exactly what painting the
// window afresh gives, and the label must look and measure as a plain label with its text.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <vector>

#include "WaitUntil.h"
#include "app/EtiquetaPosicion.h"
#include "app/GrupoEstatico.h"
#include "app/MedidorNivel.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "wave/RegionalSettings.h"

namespace {

// Counts the paint events of a widget and keeps the region of the last one.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;
  QRegion Region;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++Paints;
      Region += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The paint events that `step` causes on each counted widget, once the event loop has settled.
template <typename Step>
void CountPaints(std::initializer_list<PaintCounter*> contadores, Step step) {
  Settle();
  for (PaintCounter* contador : contadores) {
    contador->Paints = 0;
    contador->Region = QRegion();
  }
  step();
  Settle();
}

QImage AsImage(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// What the window shows on screen (its backing store, as the platform composes it), beside what
// painting it afresh gives.
void ExpectScreenAsFresh(QWidget& ventana, const char* cuando) {
  Settle();
  const QImage pantalla = AsImage(ventana.screen()->grabWindow(ventana.winId()));
  const QImage nueva = AsImage(ventana.grab());
  ASSERT_EQ(pantalla.size(), nueva.size()) << cuando;
  EXPECT_TRUE(pantalla == nueva) << "the window on screen differs from a fresh painting " << cuando;
}

TEST(Repaint, LevelBarRepaintsOnlyTheSegmentsThatChange) {
  TMedidorNivel medidor;
  medidor.SetRange(0, 100);
  medidor.resize(49, 60);
  medidor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&medidor));
  PaintCounter pintadas(&medidor);

  // 20 segments over 0..100, one every 5; the inside is 56 pixels high, so each segment is 2
  // pixels from the bottom of the inside (y 57) up.
  struct Case {
    int Valor;
    QRect Region;  // empty: nothing painted
  };
  const Case casos[] = {
      {50, QRect(2, 38, 45, 20)},  // segments 0..9
      {50, QRect()},
      {54, QRect()},
      {55, QRect(2, 36, 45, 2)},  // segment 10 only
      {150, QRect(2, 18, 45, 18)},
      {100, QRect()},
      {-3, QRect(2, 18, 45, 40)},
      {0, QRect()},
  };
  for (const Case& caso : casos) {
    CountPaints({&pintadas}, [&] { medidor.SetValue(caso.Valor); });
    EXPECT_EQ(pintadas.Region.boundingRect(), caso.Region) << "value " << caso.Valor;
    EXPECT_EQ(medidor.Value(), caso.Valor);
    ExpectScreenAsFresh(medidor, "after a change of value");
  }
  // Settings that change nothing paint nothing either.
  CountPaints({&pintadas}, [&] {
    medidor.SetRange(0, 100);
    medidor.SetBarColor(Qt::red);
    medidor.SetBackColor(Qt::white);
  });
  EXPECT_EQ(pintadas.Paints, 0);
}

// A window with a plain group box like the progress window's, and a label where the window has
// its position label, of the same font and width limit: a plain label, or a position label that
// finds no kept picture of the group box below it.
struct ModelFrame {
  QWidget Ventana;
  QGroupBox* Grupo;
  QWidget* Etiqueta;
  ModelFrame(const TformProgreso& como, bool plano) {
    Ventana.resize(como.size());
    Grupo = new QGroupBox(como.grupoProgreso->title(), &Ventana);
    Grupo->setGeometry(como.grupoProgreso->geometry());
    Grupo->setFont(como.grupoProgreso->font());
    if (plano) {
      Etiqueta = new QLabel(Grupo);
    } else {
      Etiqueta = new TEtiquetaPosicion(QString(), QStringLiteral("Posicion: "),
                                       QStringLiteral(" segs."), Grupo);
    }
    Etiqueta->setFont(como.lbPosicion->font());
    Etiqueta->move(como.lbPosicion->pos());
    Etiqueta->setMaximumWidth(como.lbPosicion->maximumWidth());
  }
  void Poner(const QString& texto) {
    if (auto* label = qobject_cast<QLabel*>(Etiqueta)) {
      label->setText(texto);
      label->adjustSize();
    } else {
      static_cast<TEtiquetaPosicion*>(Etiqueta)->setText(texto);
    }
  }
};

// What a group box shows where its position label may reach.
QImage LabelArea(QWidget& grupo, const QWidget& etiqueta) {
  return AsImage(
      grupo.grab(QRect(etiqueta.pos(), QSize(etiqueta.maximumWidth(), etiqueta.height()))));
}

TEST(Repaint, PositionLabelLooksAndMeasuresAsAPlainLabel) {
  TformProgreso ventana;
  MostrarVentana(&ventana);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
  TEtiquetaPosicion& etiqueta = *ventana.lbPosicion;
  ModelFrame modelo(ventana, true);
  // The same label over a group box that keeps no picture: it has the group box paint itself
  // below it.
  ModelFrame otra(ventana, false);
  otra.Ventana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&otra.Ventana));

  struct Case {
    QString Texto;
    bool DeTiempo;  // of the form "Posicion: " + time + " segs."
  };
  const Case casos[] = {
      {QStringLiteral("Posición:"), false},
      {QStringLiteral("Posicion: 0.00 segs."), true},
      {QStringLiteral("Posicion: 8.25 segs."), true},
      {QStringLiteral("Posicion: 10.00 segs."), true},
      {QStringLiteral("Posicion: 1:15.43 segs."), true},
      {QStringLiteral("Posicion: 1:02:03.45 segs."), true},
      // Wider than the label may grow: cut at 129 pixels.
      {QStringLiteral("Posicion: 1193:02:47.29 segs."), true},
      // Regional separators the label has not met before.
      {QStringLiteral("Posicion: 1:01,23 segs."), true},
      {QStringLiteral("Posicion: 1h01m23 segs."), true},
      {QStringLiteral("Posicion: 7.77 segs. "), false},
      {QString(), false},
  };
  bool algunoCompuesto = false;
  for (const Case& caso : casos) {
    const std::string texto = caso.Texto.toStdString();
    etiqueta.setText(caso.Texto);
    modelo.Poner(caso.Texto);
    otra.Poner(caso.Texto);
    Settle();
    EXPECT_EQ(etiqueta.text(), caso.Texto);
    EXPECT_EQ(etiqueta.size(), modelo.Etiqueta->size()) << texto;
    EXPECT_EQ(otra.Etiqueta->size(), modelo.Etiqueta->size()) << texto;
    const QImage como = LabelArea(*modelo.Grupo, *modelo.Etiqueta);
    EXPECT_TRUE(LabelArea(*ventana.grupoProgreso, etiqueta) == como) << texto;
    EXPECT_TRUE(LabelArea(*otra.Grupo, *otra.Etiqueta) == como) << texto;
    if (!caso.DeTiempo) {
      EXPECT_FALSE(etiqueta.Compuesto()) << texto;
    }
    algunoCompuesto = algunoCompuesto || etiqueta.Compuesto();
  }
  // The window's font puts the times together from kept glyphs (a font that kerns digits
  // would have every text shaped, and still look right above).
  EXPECT_TRUE(algunoCompuesto);

  // A disabled label is drawn greyed by the style, as a plain label is.
  etiqueta.setText(QStringLiteral("Posicion: 3.50 segs."));
  modelo.Poner(etiqueta.text());
  etiqueta.setEnabled(false);
  modelo.Etiqueta->setEnabled(false);
  Settle();
  EXPECT_TRUE(LabelArea(*ventana.grupoProgreso, etiqueta) ==
              LabelArea(*modelo.Grupo, *modelo.Etiqueta));
}

TEST(Repaint, ProgressWindowRepaintsOnlyWhatChanged) {
  TformProgreso ventana;
  MostrarVentana(&ventana);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
  PaintCounter etiqueta(ventana.lbPosicion);
  PaintCounter barra(ventana.simNivel);
  PaintCounter grupo(ventana.grupoProgreso);

  CountPaints({&etiqueta, &barra}, [&] { ventana.MostrarNivel(40, 1000); });
  EXPECT_GT(etiqueta.Paints, 0);
  EXPECT_GT(barra.Paints, 0);
  EXPECT_EQ(ventana.lbPosicion->text(), QStringLiteral("Posicion: 1.00 segs."));
  ExpectScreenAsFresh(ventana, "after the first level event");

  // The same text and a level in the same segment: nothing is painted.
  CountPaints({&etiqueta, &barra}, [&] { ventana.MostrarNivel(42, 1009); });
  EXPECT_EQ(etiqueta.Paints, 0);
  EXPECT_EQ(barra.Paints, 0);

  // A new time of the same width repaints the label where its glyphs changed, over its own
  // background: the bar and the group box are left alone.
  CountPaints({&etiqueta, &barra, &grupo}, [&] { ventana.MostrarNivel(42, 1750); });
  EXPECT_GT(etiqueta.Paints, 0);
  EXPECT_EQ(barra.Paints, 0);
  EXPECT_EQ(grupo.Paints, 0);
  if (ventana.lbPosicion->Compuesto()) {
    // "Posicion: 1." stays as it was: at most the ink of its last glyph is painted again.
    const int igual = ventana.lbPosicion->fontMetrics().horizontalAdvance("Posicion: 1.");
    EXPECT_GE(etiqueta.Region.boundingRect().left(), igual - 4)
        << "repainted " << etiqueta.Region.boundingRect().left() << " onwards";
  }
  ExpectScreenAsFresh(ventana, "after a new time");

  // A row of events as a recording brings them: the text grows and shrinks, the level moves.
  const std::vector<std::pair<int32_t, uint32_t>> eventos = {
      {55, 8250},  {52, 9990},   {53, 10000},        {90, 59990}, {10, 60000},
      {70, 75430}, {5, 3723456}, {100, 4294967295u}, {0, 0},      {33, 61234}};
  for (const auto& [nivel, milisegundos] : eventos) {
    ventana.MostrarNivel(nivel, milisegundos);
    ExpectScreenAsFresh(ventana, qPrintable(ventana.lbPosicion->text()));
  }
  SetRegionalSeparators(",", ":");
  ventana.MostrarNivel(33, 61234);
  SetRegionalSeparators(".", ":");
  EXPECT_EQ(ventana.lbPosicion->text(), QStringLiteral("Posicion: 1:01,23 segs."));
  ExpectScreenAsFresh(ventana, "with a comma as the decimal separator");
}

TEST(Repaint, NothingIsPaintedWhileTheWindowIsHiddenOrMinimised) {
  TformProgreso ventana;
  MostrarVentana(&ventana);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
  ventana.MostrarNivel(20, 2000);
  Settle();
  PaintCounter etiqueta(ventana.lbPosicion);
  PaintCounter barra(ventana.simNivel);
  PaintCounter grupo(ventana.grupoProgreso);

  struct Case {
    const char* Como;
    void (QWidget::*Quitar)();
    void (QWidget::*Volver)();
  };
  const Case casos[] = {{"hidden", &QWidget::hide, &QWidget::show},
                        {"minimised", &QWidget::showMinimized, &QWidget::showNormal}};
  uint32_t milisegundos = 3000;
  for (const Case& caso : casos) {
    (ventana.*caso.Quitar)();
    Settle();
    ASSERT_FALSE(EnPantalla(ventana.lbPosicion)) << caso.Como;
    CountPaints({&etiqueta, &barra, &grupo}, [&] {
      for (int i = 0; i < 5; ++i) {
        milisegundos += 7250;
        ventana.MostrarNivel(i % 2 ? 15 : 85, milisegundos);
      }
    });
    EXPECT_EQ(etiqueta.Paints + barra.Paints + grupo.Paints, 0) << caso.Como;
    // What the events brought is kept, and shown as soon as the window is back.
    EXPECT_EQ(ventana.simNivel->Value(), 85) << caso.Como;
    EXPECT_EQ(ventana.lbPosicion->text(), QStringLiteral("Posicion: 39.25 segs.")) << caso.Como;
    CountPaints({&etiqueta, &barra}, [&] {
      (ventana.*caso.Volver)();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
    });
    EXPECT_GT(etiqueta.Paints, 0) << caso.Como;
    EXPECT_GT(barra.Paints, 0) << caso.Como;
    ModelFrame modelo(ventana, true);
    modelo.Poner(ventana.lbPosicion->text());
    EXPECT_EQ(ventana.lbPosicion->size(), modelo.Etiqueta->size()) << caso.Como;
    ExpectScreenAsFresh(ventana, caso.Como);
    milisegundos = 3000;
    ventana.MostrarNivel(20, 2000);
  }
}

// Counts how often the style draws a group box.
class CountingStyle : public QProxyStyle {
 public:
  int GroupBoxes = 0;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* opcion,
                          QPainter* pintor, const QWidget* widget) const override {
    if (control == CC_GroupBox) ++const_cast<CountingStyle*>(this)->GroupBoxes;
    QProxyStyle::drawComplexControl(control, opcion, pintor, widget);
  }
};

TEST(Repaint, GroupBoxIsDrawnByTheStyleOnlyWhenItsLookChanges) {
  CountingStyle estilo;
  QWidget ventana;
  ventana.resize(220, 150);
  TGrupoEstatico grupo(QStringLiteral(" Grabando..."), &ventana);
  grupo.setGeometry(8, 8, 185, 121);
  QFont negrita = FuenteVentana();
  negrita.setBold(true);
  grupo.setFont(negrita);
  QLabel dentro(QStringLiteral("Posicion: 0.00 segs."), &grupo);
  dentro.move(16, 20);
  grupo.setStyle(&estilo);
  ventana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
  Settle();
  EXPECT_GE(estilo.GroupBoxes, 1);

  // The same, drawn by a plain group box.
  const auto comoGrupo = [&] {
    QGroupBox modelo(grupo.title());
    modelo.setFont(grupo.font());
    modelo.resize(grupo.size());
    return AsImage(modelo.grab());
  };
  dentro.hide();
  EXPECT_TRUE(AsImage(grupo.grab()) == comoGrupo());
  dentro.show();

  const int antes = estilo.GroupBoxes;
  for (int i = 0; i < 5; ++i) {
    dentro.setText(QStringLiteral("Posicion: %1.00 segs.").arg(i + 1));
    Settle();
  }
  EXPECT_EQ(estilo.GroupBoxes, antes) << "the text of a child drew the group box again";

  // A new title, size or palette is drawn once more, as a plain group box draws it.
  struct Change {
    const char* Que;
    std::function<void()> Hacer;
  };
  const Change cambios[] = {
      {"title", [&] { grupo.setTitle(QStringLiteral(" Pausado")); }},
      {"size", [&] { grupo.resize(170, 110); }},
      {"palette",
       [&] {
         QPalette paleta = grupo.palette();
         paleta.setColor(QPalette::WindowText, Qt::darkBlue);
         grupo.setPalette(paleta);
       }},
  };
  for (const Change& cambio : cambios) {
    const int previas = estilo.GroupBoxes;
    cambio.Hacer();
    Settle();
    EXPECT_GT(estilo.GroupBoxes, previas) << cambio.Que;
    dentro.hide();
    QGroupBox modelo(grupo.title());
    modelo.setFont(grupo.font());
    modelo.setPalette(grupo.palette());
    modelo.resize(grupo.size());
    EXPECT_TRUE(AsImage(grupo.grab()) == AsImage(modelo.grab())) << cambio.Que;
    dentro.show();
  }
}

}  // namespace
