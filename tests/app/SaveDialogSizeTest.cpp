// SPDX-License-Identifier: GPL-3.0-or-later
// The size that GTK's file chooser gets where its own would not fit the screen.
#include <gtest/gtest.h>

#include "app/SelectorGtk.h"

namespace {

struct SizeCase {
  const char* Name;
  TTamanoSelector Stored;
  TAreaPantalla Area;
  bool Changed;
  int Width, Height;  // when changed
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.Name; }

class SaveDialogSize : public testing::TestWithParam<SizeCase> {};

TEST_P(SaveDialogSize, FitsTheScreenAndLeavesWhatFitsAlone) {
  const SizeCase& c = GetParam();
  TTamanoSelector fits{};
  ASSERT_EQ(TamanoQueCabe(c.Stored, c.Area, fits), c.Changed);
  if (!c.Changed) return;
  EXPECT_EQ(fits.Ancho, c.Width);
  EXPECT_EQ(fits.Alto, c.Height);
  // Within the area, centred.
  EXPECT_GE(fits.X, c.Area.X);
  EXPECT_GE(fits.Y, c.Area.Y);
  EXPECT_LE(fits.X + fits.Ancho, c.Area.X + c.Area.Ancho);
  EXPECT_LE(fits.Y + fits.Alto, c.Area.Y + c.Area.Alto);
  EXPECT_LE(std::abs((fits.X - c.Area.X) - (c.Area.X + c.Area.Ancho - fits.X - fits.Ancho)), 1);
}

constexpr TTamanoSelector kNothingStored{-1, -1, -1, -1};

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveDialogSize,
    testing::Values(
        // GTK's default (1124 x 822) is taller than a 1280 x 800 screen with a panel.
        SizeCase{"DefaultOnA1280x800Screen", kNothingStored, {0, 28, 1280, 772}, true, 1124, 732},
        SizeCase{"DefaultOnABigScreen", kNothingStored, {0, 0, 1920, 1080}, false, 0, 0},
        SizeCase{"StoredAndFitting", {10, 10, 900, 600}, {0, 0, 1280, 800}, false, 0, 0},
        SizeCase{"StoredTooWide", {0, 0, 1500, 600}, {0, 0, 1280, 800}, true, 1240, 600},
        // A position of -1 means nothing stored, whatever the size says.
        SizeCase{"HalfStored", {-1, -1, 900, 600}, {0, 0, 1280, 800}, true, 1124, 760},
        // Never smaller than a usable chooser, even on a tiny screen.
        SizeCase{"TinyScreen", kNothingStored, {0, 0, 640, 400}, true, 600, 400}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.Name; });

}  // namespace
