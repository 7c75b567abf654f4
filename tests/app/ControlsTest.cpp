// SPDX-License-Identifier: GPL-3.0-or-later
// The level meter, the flat menu, the regional separators and the application's error handler.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QTimer>

#include "WaitUntil.h"
#include "app/Aplicacion.h"
#include "app/Cuadros.h"
#include "app/EstiloMenu.h"
#include "app/MedidorNivel.h"
#include "app/SeparadoresRegionales.h"
#include "wave/RegionalSettings.h"

// Each pair is the value handed to the meter and the number of segments that must then be lit.
class LevelMeterSegments : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LevelMeterSegments, LitInProportionToTheValueWithinTheRange) {
  TMedidorNivel medidor;
  medidor.SetValue(GetParam().first);
  EXPECT_EQ(medidor.SegmentosEncendidos(), GetParam().second);
}

// Twenty segments share the range 0 to 100, one for each full 5 units, rounded down: 4 lights
// none, 5 lights one, 99 lights 19. A value outside the range counts as its nearest end, so -1
// gives 0 and 150 gives 20.
INSTANTIATE_TEST_SUITE_P(Values, LevelMeterSegments,
                         testing::Values(std::pair{0, 0}, std::pair{4, 0}, std::pair{5, 1},
                                         std::pair{50, 10}, std::pair{99, 19}, std::pair{100, 20},
                                         std::pair{-1, 0}, std::pair{150, 20}));

TEST(LevelMeter, FillsFromTheBottomInRedOnWhite) {
  TMedidorNivel medidor;
  medidor.resize(49, 60);
  medidor.SetValue(50);
  const QImage imagen = medidor.grab().toImage();
  // The middle column of the 49 pixel width. At 50, ten of the twenty segments are lit, so the red
  // ends about halfway up the 60 rows: row 56 lies in it, row 8 well above.
  const int x = 24;
  EXPECT_EQ(imagen.pixelColor(x, 56), QColor(Qt::red)) << "lowest segment lit";
  EXPECT_EQ(imagen.pixelColor(x, 8), QColor(Qt::white)) << "top half dark";

  medidor.SetValue(0);
  const QImage vacio = medidor.grab().toImage();
  // Walks the column instead of sampling one row, so a single segment left lit at 0 fails with its
  // row number.
  for (int y = 2; y < 58; ++y) ASSERT_NE(vacio.pixelColor(x, y), QColor(Qt::red)) << y;
}

TEST(FlatMenu, TwentyFourPixelImageColumnAndWhiteBackground) {
  // Declared before the menu so that it is destroyed after it: setStyle does not take ownership.
  TEstiloMenuPlano estilo;
  QMenu menu;
  menu.setStyle(&estilo);
  QAction* activa = menu.addAction(QStringLiteral("Comenzar a Grabar"));
  menu.addSeparator();
  QAction* inactiva = menu.addAction(QStringLiteral("Acerca de..."));
  inactiva->setEnabled(false);
  // The menu is never shown, so it gets its size here, before the grab and the entry rectangles
  // that are compared with it.
  menu.adjustSize();
  const QImage imagen = menu.grab().toImage();

  const QRect entrada = menu.actionGeometry(activa);
  const int y = entrada.center().y();
  EXPECT_EQ(imagen.pixelColor(entrada.left() + 12, y), estilo.Colores().IconBackColor);
  EXPECT_EQ(imagen.pixelColor(entrada.left() + TEstiloMenuPlano::kIconWidth + 2, y),
            QColor(Qt::white));
  EXPECT_EQ(imagen.pixelColor(entrada.right() - 2, y), QColor(Qt::white));

  // The disabled caption is drawn in the disabled colour, the enabled one in the font colour.
  auto tieneColor = [&](const QRect& zona, const QColor& color) {
    // Starts 30 pixels in, past the image column, and wants one pixel of exactly this colour: the
    // blended edges of the letters do not count.
    for (int yy = zona.top(); yy <= zona.bottom(); ++yy)
      for (int xx = zona.left() + 30; xx < zona.right(); ++xx)
        if (imagen.pixelColor(xx, yy) == color) return true;
    return false;
  };
  EXPECT_TRUE(tieneColor(entrada, estilo.Colores().FontColor));
  EXPECT_TRUE(tieneColor(menu.actionGeometry(inactiva), estilo.Colores().DisabledColor));
  EXPECT_FALSE(tieneColor(menu.actionGeometry(inactiva), estilo.Colores().FontColor));
}

struct SeparatorCase {
  const char* Locale;
  const char* Decimal;
  const char* Time;
};

class LocaleSeparators : public testing::TestWithParam<SeparatorCase> {
 protected:
  // The separators outlive a test, so those of fi_FI, "," and ".", would otherwise reach the tests
  // that run later.
  void TearDown() override { SetRegionalSeparators(".", ":"); }
};

TEST_P(LocaleSeparators, TakenFromTheLocale) {
  AplicarSeparadoresRegionales(QLocale(QString::fromLatin1(GetParam().Locale)));
  EXPECT_EQ(DecimalSeparator(), GetParam().Decimal);
  EXPECT_EQ(TimeSeparator(), GetParam().Time);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleSeparators,
                         testing::Values(SeparatorCase{"C", ".", ":"},
                                         SeparatorCase{"es_ES", ",", ":"},
                                         SeparatorCase{"en_US", ".", ":"},
                                         SeparatorCase{"fi_FI", ",", "."}),
                         [](const testing::TestParamInfo<SeparatorCase>& caso) {
                           // The locale closes the test's name, where gtest accepts only letters,
                           // digits and underscores, and no duplicates.
                           return std::string(caso.param.Locale);
                         });

TEST(ApplicationErrors, AnEscapingExceptionIsShownAndTheProgramGoesOn) {
  TCuadrosVistos cuadros;
  bool despues = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("No se pudo abrir /x: Permiso denegado"); });
  // Due after the timer that throws, so it fires only if the event loop outlived the exception.
  QTimer::singleShot(5, [&] { despues = true; });
  EXPECT_TRUE(WaitUntil([&] { return despues; }));
  EXPECT_EQ(cuadros.Errores, QStringList{QStringLiteral("No se pudo abrir /x: Permiso denegado")});
}
