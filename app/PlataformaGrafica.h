// SPDX-License-Identifier: GPL-3.0-or-later
// The display platform the program asks Qt for, before the application object exists.
//
// GNOME's Wayland compositor draws no title bars for Wayland windows: Qt then draws its own, and
// those always carry a maximise and a minimise button, even on a window of a fixed size. Through
// XWayland the compositor draws the title bar itself and, for a window of a fixed size, offers no
// maximise. So on GNOME's Wayland session, with XWayland there, the program runs as an X11
// client, as Qt 5 did there for the same reason. A platform that the user chose (QT_QPA_PLATFORM,
// -platform) is kept; other compositors (KDE, sway) draw the title bars of Wayland windows
// themselves and keep Qt's choice.
#pragma once

#include <functional>
#include <string>

// The platform to ask for, "xcb", or empty to leave the choice to Qt. `entorno` reads an
// environment variable (null when unset); `argumentos` are the program's arguments.
std::string PlataformaPreferida(const std::function<const char*(const char*)>& entorno, int argc,
                                char* argv[]);
// Sets QT_QPA_PLATFORM to the preferred platform, if there is one.
void ElegirPlataforma(int argc, char* argv[]);
