// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window repaints its level bar and position label only when what they show
// changes: a level event that lights the same segments, or brings the same text, paints nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <initializer_list>

#include "app/MedidorNivel.h"
#include "app/Uprogreso.h"

namespace {

class TContadorPintadas : public QObject {
 public:
  explicit TContadorPintadas(QWidget* widget) { widget->installEventFilter(this); }
  int Pintadas = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Pintadas;
    return false;
  }
};

// The paint events that `paso` causes on each counted widget, once the event loop has settled.
template <typename Paso>
void Contar(std::initializer_list<TContadorPintadas*> contadores, Paso paso) {
  const auto asentar = [] {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  asentar();
  for (TContadorPintadas* contador : contadores) contador->Pintadas = 0;
  paso();
  asentar();
}

TEST(Repintado, LevelBarRepaintsOnlyWhenTheLitSegmentsChange) {
  TMedidorNivel medidor;
  medidor.SetRange(0, 100);
  medidor.resize(49, 60);
  medidor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&medidor));
  TContadorPintadas pintadas(&medidor);

  struct TCaso {
    int Valor;
    bool Pinta;
  };
  // 20 segments over 0..100: one segment every 5.
  for (const TCaso caso : {TCaso{50, true}, TCaso{50, false}, TCaso{54, false}, TCaso{55, true},
                           TCaso{150, true}, TCaso{100, false}, TCaso{-3, true}, TCaso{0, false}}) {
    Contar({&pintadas}, [&] { medidor.SetValue(caso.Valor); });
    EXPECT_EQ(pintadas.Pintadas > 0, caso.Pinta) << "value " << caso.Valor;
    EXPECT_EQ(medidor.Value(), caso.Valor);
  }
  // Settings that change nothing paint nothing either.
  Contar({&pintadas}, [&] {
    medidor.SetRange(0, 100);
    medidor.SetBarColor(Qt::red);
    medidor.SetBackColor(Qt::white);
  });
  EXPECT_EQ(pintadas.Pintadas, 0);
}

TEST(Repintado, ProgressWindowRepaintsOnlyWhatChanged) {
  TformProgreso ventana;
  ventana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
  TContadorPintadas etiqueta(ventana.lbPosicion);
  TContadorPintadas barra(ventana.simNivel);

  Contar({&etiqueta, &barra}, [&] {
    ventana.MostrarPosicion(QStringLiteral("Posicion: 1.00 segs."));
    ventana.simNivel->SetValue(40);
  });
  EXPECT_GT(etiqueta.Pintadas, 0);
  EXPECT_GT(barra.Pintadas, 0);

  // The same text and a level in the same segment: nothing is painted.
  Contar({&etiqueta, &barra}, [&] {
    ventana.MostrarPosicion(QStringLiteral("Posicion: 1.00 segs."));
    ventana.simNivel->SetValue(42);
  });
  EXPECT_EQ(etiqueta.Pintadas, 0);
  EXPECT_EQ(barra.Pintadas, 0);

  // A new text repaints the label, and leaves the bar alone.
  Contar({&etiqueta, &barra},
         [&] { ventana.MostrarPosicion(QStringLiteral("Posicion: 2.00 segs.")); });
  EXPECT_GT(etiqueta.Pintadas, 0);
  EXPECT_EQ(barra.Pintadas, 0);
}

}  // namespace
