// SPDX-License-Identifier: GPL-3.0-or-later
// The display platform asked for at start: X11 through XWayland on GNOME's Wayland session, where
// Qt's own title bars would offer a maximise on windows of a fixed size; Qt's choice elsewhere,
// and the user's own choice always.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/PlataformaGrafica.h"

namespace {

// A variable absent from the environment map reads as unset. An empty expected value means that no
// platform is asked for and Qt chooses.
struct PlatformCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<std::string> arguments;
  const char* expected;
};
// gtest finds this through the namespace of PlatformCase and prints the case's name in place of
// its raw bytes.
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.name; }

class DisplayPlatform : public testing::TestWithParam<PlatformCase> {};

TEST_P(DisplayPlatform, IsChosenFromTheSession) {
  const PlatformCase& c = GetParam();
  std::vector<std::string> arguments{"tirsolet"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  // These point into the strings of the vector above, so they are taken once it is complete:
  // growing it later could move the strings.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // Answers as getenv does, with null for an unset name, but from the case's map, so the session
  // running the tests has no effect.
  const auto environment = [&](const char* name) -> const char* {
    const auto found = c.environment.find(name);
    return found == c.environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(PlataformaPreferida(environment, static_cast<int>(argv.size()), argv.data()),
            c.expected);
}

// The session that must give xcb; the other cases are this one with a single thing changed.
const std::map<std::string, std::string> kGnomeWayland{
    {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":0"}};

// The map comes by value, so the shared base stays as it is. An existing name is overwritten, a
// new one added.
std::map<std::string, std::string> With(std::map<std::string, std::string> environment,
                                        const std::string& name, const std::string& value) {
  environment[name] = value;
  return environment;
}
std::map<std::string, std::string> Without(std::map<std::string, std::string> environment,
                                           const std::string& name) {
  environment.erase(name);
  return environment;
}

// Each "" case breaks one condition: no DISPLAY to reach XWayland through, a session that is not
// Wayland, another desktop, or a platform already chosen by variable or argument. "ubuntu:GNOME"
// shows that GNOME may be one entry of a colon-separated list.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayPlatform,
    testing::Values(
        PlatformCase{"GnomeWayland", kGnomeWayland, {}, "xcb"},
        PlatformCase{"UbuntuGnomeWayland",
                     With(kGnomeWayland, "XDG_CURRENT_DESKTOP", "ubuntu:GNOME"),
                     {},
                     "xcb"},
        PlatformCase{"GnomeWaylandWithoutXWayland", Without(kGnomeWayland, "DISPLAY"), {}, ""},
        PlatformCase{"GnomeX11", With(kGnomeWayland, "XDG_SESSION_TYPE", "x11"), {}, ""},
        PlatformCase{"KdeWayland", With(kGnomeWayland, "XDG_CURRENT_DESKTOP", "KDE"), {}, ""},
        PlatformCase{"SwayWayland", With(kGnomeWayland, "XDG_CURRENT_DESKTOP", "sway"), {}, ""},
        PlatformCase{
            "ChosenByTheEnvironment", With(kGnomeWayland, "QT_QPA_PLATFORM", "wayland"), {}, ""},
        PlatformCase{"ChosenOnTheCommandLine", kGnomeWayland, {"-platform", "wayland"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
