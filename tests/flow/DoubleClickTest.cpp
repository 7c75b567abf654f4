// SPDX-License-Identifier: GPL-3.0-or-later
// Double clicks on the tray icon, told from the presses that each kind of tray host reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "app/flow/DobleClic.h"

namespace {

using TBoton = TDobleClic::TBoton;
using TPulsacion = TDobleClic::TPulsacion;
constexpr TBoton L = TBoton::Izquierdo;
constexpr TBoton M = TBoton::Medio;
constexpr TPulsacion S = TPulsacion::Simple;
constexpr TPulsacion D = TPulsacion::Doble;
using TAnfitrion = TDobleClic::TAnfitrion;

struct Press {
  TBoton Button;
  TPulsacion Kind;
  int64_t At;  // ms
};

struct DoubleClickCase {
  const char* Name;
  int Interval;
  std::vector<Press> Presses;
  std::vector<int> Completing;  // indexes of the presses that complete a double click
  TAnfitrion Host = TAnfitrion::PorPulsacion;
};

void PrintTo(const DoubleClickCase& c, std::ostream* out) { *out << c.Name; }

class DoubleClick : public testing::TestWithParam<DoubleClickCase> {};

TEST_P(DoubleClick, CompletedByTheRightPressesOnly) {
  const DoubleClickCase& c = GetParam();
  int64_t now = 0;
  TDobleClic doble([&] { return now; }, [&] { return c.Interval; });
  doble.SetAnfitrion(c.Host);
  std::vector<int> completing;
  for (size_t i = 0; i < c.Presses.size(); ++i) {
    now = c.Presses[i].At;
    if (doble.Pulsar(c.Presses[i].Button, c.Presses[i].Kind)) completing.push_back(int(i));
  }
  EXPECT_EQ(completing, c.Completing);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DoubleClick,
    testing::Values(
        // XEmbed (trayer): a left double click is a press and a double press.
        DoubleClickCase{"XEmbedLeft", 400, {{L, S, 0}, {L, D, 80}}, {1}},
        // ... and a third press right after belongs to the same gesture.
        DoubleClickCase{"XEmbedTriple", 400, {{L, S, 0}, {L, D, 80}, {L, S, 160}}, {1}},
        // XEmbed middle: Qt's one MiddleClick, then the double press seen by the event filter.
        DoubleClickCase{"XEmbedMiddle", 400, {{M, S, 0}, {M, D, 80}}, {1}},
        // StatusNotifierItem host: every press is an activation, and GTK hosts (waybar) echo the
        // second.
        DoubleClickCase{"SniLeftWithEcho", 400, {{L, S, 0}, {L, S, 80}, {L, S, 81}}, {1}},
        DoubleClickCase{"SniMiddleWithEcho", 400, {{M, S, 0}, {M, S, 80}, {M, S, 81}}, {1}},
        DoubleClickCase{"SingleClick", 400, {{L, S, 0}}, {}},
        DoubleClickCase{"TooSlow", 400, {{L, S, 0}, {L, S, 401}}, {}},
        DoubleClickCase{"JustInTime", 400, {{L, S, 0}, {L, S, 400}}, {1}},
        DoubleClickCase{"DesktopIntervalIsShorter", 200, {{L, S, 0}, {L, S, 300}}, {}},
        DoubleClickCase{"TwoButtonsAreNoDoubleClick", 400, {{L, S, 0}, {M, S, 80}}, {}},
        DoubleClickCase{"SlowPairThenQuickPair", 400, {{L, S, 0}, {L, S, 500}, {L, S, 580}}, {2}},
        // After a double click, presses within the interval neither complete nor begin one;
        // later ones do.
        DoubleClickCase{"TwoDoubleClicksInARow",
                        400,
                        {{L, S, 0}, {L, S, 80}, {L, S, 81}, {L, S, 300}, {L, S, 600}, {L, S, 700}},
                        {1, 5}},
        DoubleClickCase{"XEmbedTwoDoubleClicks",
                        400,
                        {{L, S, 0}, {L, D, 80}, {L, S, 1000}, {L, D, 1080}},
                        {1, 3}},
        // GNOME Shell's extension: the host's one activation is the whole left double click...
        DoubleClickCase{"GnomeLeft", 400, {{L, S, 0}}, {0}, TAnfitrion::DobleClicPropio},
        DoubleClickCase{"GnomeTwoDoubleClicks",
                        400,
                        {{L, S, 0}, {L, S, 2000}},
                        {0, 1},
                        TAnfitrion::DobleClicPropio},
        // ... while its middle clicks come one activation each.
        DoubleClickCase{
            "GnomeMiddle", 400, {{M, S, 0}, {M, S, 80}}, {1}, TAnfitrion::DobleClicPropio},
        DoubleClickCase{"GnomeSingleMiddle", 400, {{M, S, 0}}, {}, TAnfitrion::DobleClicPropio}),
    [](const testing::TestParamInfo<DoubleClickCase>& info) { return info.param.Name; });

TEST(DoubleClickHosts, KnownByTheProcessThatRunsTheWatcher) {
  EXPECT_EQ(TDobleClic::AnfitrionSni("gnome-shell"), TAnfitrion::DobleClicPropio);
  for (const char* host :
       {"kded5", "xfce4-panel", "lxqt-panel", "waybar", "status-notifier-", ""}) {
    EXPECT_EQ(TDobleClic::AnfitrionSni(host), TAnfitrion::PorPulsacion) << host;
  }
}

}  // namespace
