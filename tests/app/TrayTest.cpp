// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's own widgets: the double clicks that the Qt object reports for each kind of tray host
// (the table of presses is the flow's: tests/flow/DoubleClickTest.cpp), where the program's
// balloon goes, and the notice when there is no tray.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <vector>

#include "WaitUntil.h"
#include "app/ActivacionBandeja.h"
#include "app/AvisoSinBandeja.h"
#include "app/BandejaSistema.h"
#include "app/VentanaGlobo.h"
#include "app/flow/DobleClic.h"

namespace {

using TAnfitrion = TDobleClic::TAnfitrion;

// The activation reasons that Qt reports for each host, through the Qt object.
struct ReasonsCase {
  // Doubles as the suffix of the generated test's name, so it must be unique in the table and use
  // letters, digits and underscores only.
  const char* Name;
  std::vector<QSystemTrayIcon::ActivationReason> Reasons;
  // How many double clicks the whole sequence must give, not how many presses it holds.
  int DoubleClicks;
  // Rows that leave the host out run as XEmbed, whatever their name says.
  TAnfitrion Host = TAnfitrion::XEmbed;
};

// GoogleTest finds this overload by the argument's type and prints the row's name on a failure
// instead of a dump of its bytes.
void PrintTo(const ReasonsCase& c, std::ostream* out) { *out << c.Name; }

class TrayActivation : public testing::TestWithParam<ReasonsCase> {};

// The host is set before the first activation, because the same reasons count differently from one
// host to another. The reasons then follow each other in a plain loop with no wait between them,
// so the presses of a row come as close together as they can.
TEST_P(TrayActivation, ReportsOneDoubleClickPerGesture) {
  TActivacionBandeja activacion;
  activacion.SetAnfitrion(GetParam().Host);
  QSignalSpy dobles(&activacion, &TActivacionBandeja::dobleClic);
  for (auto reason : GetParam().Reasons) activacion.Activacion(reason);
  EXPECT_EQ(dobles.count(), GetParam().DoubleClicks);
}

// The same single Trigger gives 0 under XEmbed and PorPulsacion but 1 under DobleClicPropio, where
// one Trigger already stands for the whole gesture. Three quick presses give 1 and not 2: the
// second completes the pair and is used up, so the third has no partner. Under XEmbed a Trigger
// followed by DoubleClick is one gesture and counts once.
INSTANTIATE_TEST_SUITE_P(
    Reasons, TrayActivation,
    testing::Values(
        ReasonsCase{"XEmbedLeft", {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}, 1},
        ReasonsCase{"SniLeft",
                    {QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger},
                    1,
                    TAnfitrion::PorPulsacion},
        ReasonsCase{"SniSingleLeft", {QSystemTrayIcon::Trigger}, 0, TAnfitrion::PorPulsacion},
        ReasonsCase{"GnomeLeft", {QSystemTrayIcon::Trigger}, 1, TAnfitrion::DobleClicPropio},
        ReasonsCase{"SniMiddle",
                    {QSystemTrayIcon::MiddleClick, QSystemTrayIcon::MiddleClick,
                     QSystemTrayIcon::MiddleClick},
                    1},
        ReasonsCase{"SingleLeft", {QSystemTrayIcon::Trigger}, 0},
        ReasonsCase{"RightButtonOnlyOpensTheMenu",
                    {QSystemTrayIcon::Context, QSystemTrayIcon::Context},
                    0}),
    [](const testing::TestParamInfo<ReasonsCase>& info) { return info.param.Name; });

// ---- The program's own balloon -------------------------------------------------------------

struct PlacementCase {
  const char* Name;
  QRect Icon;
  // True when the balloon hangs below the icon and its arrow points up at it, false when it stands
  // above the icon.
  bool ArrowUp;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.Name; }

class BalloonPlacement : public testing::TestWithParam<PlacementCase> {};

// QRect's right() and bottom() are the last pixel inside, so here they are 799 and 599, not 800
// and 600.
const QRect kScreen(0, 0, 800, 600);
// The balloon without its arrow; the arrow adds kFlecha to the height.
const QSize kBody(243, 68);

// A balloon near an edge can't be centred on its icon, so the arrow's tip has to move along the
// body. For TopRight the icon spans x 777 to 798, while a body 243 wide can start no further right
// than 557 on a screen of 800. The tip must then lie at least 220 pixels from the balloon's left
// edge to be under the icon.
TEST_P(BalloonPlacement, PointsAtTheIconAndStaysOnTheScreen) {
  const PlacementCase& c = GetParam();
  const TColocacionGlobo colocacion = ColocarGlobo(c.Icon, kBody, kScreen);
  // Esquina is the corner of the whole balloon, arrow included, whichever side the arrow is on.
  const QRect balloon(colocacion.Esquina,
                      QSize(kBody.width(), kBody.height() + TVentanaGlobo::kFlecha));
  EXPECT_TRUE(kScreen.contains(balloon)) << balloon.x() << "," << balloon.y();
  // Fatal, since the direction and the tip checked below mean something only when there is an
  // arrow.
  ASSERT_TRUE(colocacion.ConFlecha);
  EXPECT_EQ(colocacion.FlechaArriba, c.ArrowUp);
  // It touches the icon's edge that faces it, with the arrow's tip under the icon.
  if (c.ArrowUp) {
    // One past bottom(), because that row still belongs to the icon: TopRight covers rows 1 to 22
    // and its balloon begins at 23.
    EXPECT_EQ(balloon.top(), c.Icon.bottom() + 1);
  } else {
    // The mirror case: an icon whose top row is 576 has a balloon that ends at row 575.
    EXPECT_EQ(balloon.bottom(), c.Icon.top() - 1);
  }
  // PuntaX counts from the balloon's left edge, so it is moved to screen coordinates before it is
  // compared with the icon.
  EXPECT_GE(balloon.left() + colocacion.PuntaX, c.Icon.left());
  EXPECT_LE(balloon.left() + colocacion.PuntaX, c.Icon.right());
}

INSTANTIATE_TEST_SUITE_P(
    Corners, BalloonPlacement,
    testing::Values(PlacementCase{"TopRight", QRect(777, 1, 22, 22), true},
                    PlacementCase{"BottomRight", QRect(770, 576, 22, 22), false},
                    PlacementCase{"TopLeft", QRect(0, 0, 22, 22), true},
                    PlacementCase{"BottomLeft", QRect(3, 576, 22, 22), false},
                    PlacementCase{"TopMiddle", QRect(390, 1, 22, 22), true}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.Name; });

// A null rectangle stands for an icon whose place is not known. The limits are loose on purpose of
// the layout: only the corner is fixed, to within 20 pixels of the right edge and 40 of the top,
// not the exact margin.
TEST(BalloonPlacement, WithoutAKnownIconInTheTopRightCornerWithoutArrow) {
  const TColocacionGlobo colocacion = ColocarGlobo(QRect(), kBody, kScreen);
  EXPECT_FALSE(colocacion.ConFlecha);
  // The body alone, as no arrow adds to the height here.
  const QRect balloon(colocacion.Esquina, kBody);
  EXPECT_TRUE(kScreen.contains(balloon));
  EXPECT_LT(kScreen.right() - balloon.right(), 20);
  EXPECT_LT(balloon.top() - kScreen.top(), 40);
}

TEST(BalloonWindow, ShowsTheTextsAtItsPlaceAndGoesAfterItsTimeOrOnAClick) {
  TVentanaGlobo globo;
  const QString text = QStringLiteral("Para comenzar a grabar puede hacer\ndoble clic");
  // 150 is the time in milliseconds after which the balloon must hide by itself; the wait further
  // down relies on it being short.
  globo.Mostrar(QStringLiteral("Tirsolet"), text, 150, QRect(777, 1, 22, 22));
  ASSERT_TRUE(globo.isVisible());
  EXPECT_EQ(globo.pos(), globo.Colocacion().Esquina);
  QStringList texts;
  // The texts are looked up among all the child labels, so the test does not depend on their order
  // or on the labels' names.
  for (auto* label : globo.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Tirsolet")));
  EXPECT_TRUE(texts.contains(text));
  // The arrow is part of the window's shape, the corners beside it are not.
  const int tip = globo.Colocacion().PuntaX;
  // The icon is at the top of the screen, so the arrow is on the balloon's upper side and row 2
  // crosses it near its tip. Twelve pixels to the side, the same row is already outside the shape.
  EXPECT_TRUE(globo.mask().contains(QPoint(tip, 2)));
  EXPECT_FALSE(globo.mask().contains(QPoint(tip + 12, 2)));
  EXPECT_TRUE(WaitUntil([&] { return !globo.isVisible(); }));

  // The same window is shown again after it hid itself. The time is now a minute, so when it is
  // hidden right after the click, the click did it and not the timer.
  globo.Mostrar(QStringLiteral("Tirsolet"), text, 60000, QRect(777, 1, 22, 22));
  ASSERT_TRUE(globo.isVisible());
  QTest::mouseClick(&globo, Qt::LeftButton, {}, QPoint(globo.width() / 2, globo.height() / 2));
  EXPECT_FALSE(globo.isVisible());
}

// ---- No tray -------------------------------------------------------------------------------

// Nothing is polled: a look is taken only when a tray's signal says that one may have come (a
// watcher or a host on the bus, an X tray manager's announcement; tests/e2e drive the real ones).
TEST(NoTray, ATrayIsLookedForOnItsSignalsOnlyAndReportedOnceWithItsKind) {
  using TTipo = TBandejaSistema::TTipo;
  // The probe below reads this variable by reference, so changing it is how a tray arrives in this
  // test.
  TTipo there = TTipo::Ninguna;
  int looks = 0;
  TBandejaSistema bandeja([&] {
    ++looks;
    return there;
  });
  QSignalSpy appeared(&bandeja, &TBandejaSistema::aparecio);
  // Mirar is called directly in place of a tray's signal. Before Esperar it must not even call the
  // probe.
  bandeja.Mirar();
  EXPECT_EQ(looks, 0) << "no look before the program waits";
  bandeja.Esperar();
  // Lets events already queued run, so that a look posted by Esperar would show up in the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(looks, 0) << "no look without a signal";

  bandeja.Mirar();  // a panel came, without its tray yet
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(appeared.count(), 0);
  there = TTipo::StatusNotifier;
  bandeja.Mirar();
  // Fatal, because the next line reads the first recorded signal, which must exist.
  ASSERT_EQ(appeared.count(), 1);
  EXPECT_EQ(appeared.at(0).at(0).value<TTipo>(), TTipo::StatusNotifier);
  // Once a tray was reported, a further signal neither calls the probe nor repeats the report:
  // both counts stay as they were.
  bandeja.Mirar();
  EXPECT_EQ(looks, 2) << "no look once the tray is there";
  EXPECT_EQ(appeared.count(), 1);
}

// The watchers list an item by the bus name it registered with, in their own ways.
TEST(NoTray, TheWatchersListsAreReadInEachHostsForm) {
  // The name ends at the first "@" or "/", and an entry with neither, such as ":1.7", is the name
  // already.
  const std::pair<const char*, const char*> listed[] = {
      {":1.33@/StatusNotifierItem", ":1.33"},  // GNOME's AppIndicator extension
      {":1.40/StatusNotifierItem", ":1.40"},
      {"org.kde.StatusNotifierItem-12-1/StatusNotifierItem", "org.kde.StatusNotifierItem-12-1"},
      {":1.7", ":1.7"}};
  for (const auto& [item, name] : listed)
    EXPECT_EQ(TBandejaSistema::NombreDelItem(QString::fromLatin1(item)), QString::fromLatin1(name));
}

// Follows one notice through its life: the line on standard error, the box after 100 ms, a check
// that finds nothing, and the check that finds the tray. The line is written by the constructor,
// so the capture has to begin before the object is made.
TEST(NoTray, TellsOnStderrAtOnceThenInABoxAndClosesItWhenATrayAppears) {
  bool tray = false;
  testing::internal::CaptureStderr();
  TAvisoSinBandeja aviso([&] { return tray; }, 100);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, std::string(TAvisoSinBandeja::kLinea) + "\n");
  EXPECT_EQ(aviso.Aviso(), nullptr) << "the box waits a few moments for a tray";

  // Fatal, as the pointer is used from here on.
  ASSERT_TRUE(WaitUntil([&] { return aviso.Aviso() != nullptr; }));
  QMessageBox* box = aviso.Aviso();
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal()) << "the program keeps waiting for the tray";
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Tirsolet"));
  EXPECT_EQ(box->text(), QString::fromUtf8(TAvisoSinBandeja::kTextoAviso));

  QSignalSpy appeared(&aviso, &TAvisoSinBandeja::bandejaDisponible);
  aviso.Revisar();
  EXPECT_EQ(appeared.count(), 0) << "still no tray";
  tray = true;
  // The probe's answer changed just above, but nothing happens until Revisar asks for it.
  aviso.Revisar();  // the icon was made
  EXPECT_EQ(appeared.count(), 1);
  EXPECT_EQ(aviso.Aviso(), nullptr) << "the box closes once the icon can dock";
  aviso.Revisar();
  EXPECT_EQ(appeared.count(), 1) << "said once";
}

TEST(NoTray, ATrayThatAppearsInTimeSparesTheBox) {
  bool tray = false;
  testing::internal::CaptureStderr();
  // Long enough that the box is still pending when the tray appears a few lines below.
  TAvisoSinBandeja aviso([&] { return tray; }, 1500);
  testing::internal::GetCapturedStderr();
  QSignalSpy appeared(&aviso, &TAvisoSinBandeja::bandejaDisponible);
  ASSERT_TRUE(aviso.AvisoPendiente());
  tray = true;
  aviso.Revisar();
  ASSERT_EQ(appeared.count(), 1);
  // Its time no longer runs: no box can come.
  EXPECT_FALSE(aviso.AvisoPendiente());
  EXPECT_EQ(aviso.Aviso(), nullptr);
}

// With a tray there from the start, the constructor's own check is enough: no line is written and
// no time is started for the box.
TEST(NoTray, SaysNothingWhenThereIsATray) {
  testing::internal::CaptureStderr();
  TAvisoSinBandeja aviso([] { return true; }, 50);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(aviso.AvisoPendiente()) << "no box is on its way";
  EXPECT_EQ(aviso.Aviso(), nullptr);
}

}  // namespace
