// SPDX-License-Identifier: GPL-3.0-or-later
// The window of recordings that earlier runs left unsaved: every row starts to be saved and
// selected, the destination buttons act on the selected rows and show what each will get,
// "Aceptar" gives one destination per row, and any other way out gives none (everything kept).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "app/VentanaInterrumpidas.h"

namespace {

class InterruptedWindow : public testing::Test {
 protected:
  InterruptedWindow()
      : FVentana(new TVentanaInterrumpidas("Se encontraron 3 grabaciones",
                                           {"1.00 segs.", "2.00 segs.", "0.50 segs."},
                                           [this](std::vector<TDestino> destinos) {
                                             ++FRespuestas;
                                             FDestinos = std::move(destinos);
                                           })) {
    FVentana->show();
  }
  ~InterruptedWindow() override {
    if (FVentana) FVentana->close();
  }

  QListWidget& Lista() { return *FVentana->Lista(); }
  QString Fila(int n) { return Lista().item(n)->text(); }
  void SoloFila(int n) {
    Lista().clearSelection();
    Lista().item(n)->setSelected(true);
  }

  QPointer<TVentanaInterrumpidas> FVentana;
  int FRespuestas = 0;
  std::optional<std::vector<TDestino>> FDestinos;
};

TEST_F(InterruptedWindow, ButtonsGiveTheSelectedRowsTheirDestination) {
  EXPECT_EQ(Lista().selectedItems().size(), 3);
  EXPECT_EQ(Fila(0), QStringLiteral("1.00 segs.  →  Guardar"));
  QTest::mouseClick(FVentana->Boton(TDestino::Borrar), Qt::LeftButton);
  EXPECT_EQ(Fila(2), QStringLiteral("0.50 segs.  →  Borrar"));
  SoloFila(1);
  QTest::mouseClick(FVentana->Boton(TDestino::Guardar), Qt::LeftButton);
  SoloFila(2);
  QTest::mouseClick(FVentana->Boton(TDestino::Conservar), Qt::LeftButton);
  EXPECT_EQ(Fila(1), QStringLiteral("2.00 segs.  →  Guardar"));
  EXPECT_EQ(FRespuestas, 0);
  QTest::mouseClick(FVentana->Aceptar(), Qt::LeftButton);
  EXPECT_EQ(FRespuestas, 1);
  EXPECT_EQ(FDestinos,
            (std::vector<TDestino>{TDestino::Borrar, TDestino::Guardar, TDestino::Conservar}));
  EXPECT_FALSE(FVentana->isVisible());
}

// Escape, and the window closed by its close button, answer once with nothing: all are kept.
TEST_F(InterruptedWindow, EscapeKeepsEverything) {
  QTest::mouseClick(FVentana->Boton(TDestino::Borrar), Qt::LeftButton);
  QTest::keyClick(FVentana.data(), Qt::Key_Escape);
  EXPECT_EQ(FRespuestas, 1);
  EXPECT_EQ(FDestinos, std::vector<TDestino>{});
}

TEST_F(InterruptedWindow, ClosingKeepsEverything) {
  FVentana->close();
  EXPECT_EQ(FRespuestas, 1);
  EXPECT_EQ(FDestinos, std::vector<TDestino>{});
}

}  // namespace
