// SPDX-License-Identifier: GPL-3.0-or-later
// The size of the GTK file chooser, which Qt shows as the save dialog on GTK desktops (GNOME,
// Xfce, MATE, Cinnamon). GTK 3 opens it at the size stored in its own settings
// (org.gtk.Settings.FileChooser window-size, written each time a chooser closes) or, before the
// first one ever closed, at a size taken from its font: 1124 x 822 pixels with a 10-point font,
// taller than a 1280 x 800 screen, whose window managers do not all keep it within the screen
// (Xfce's does not), so that its buttons lie below the screen's edge.
#pragma once

struct TAreaPantalla {
  int X, Y, Ancho, Alto;  // the screen's area for windows (without its panels)
};

// The window's size and top-left corner that GTK is to use.
struct TTamanoSelector {
  int X, Y, Ancho, Alto;
};

// Where a chooser stored at `guardado` (-1 where nothing is stored) would not fit `area`: the
// size and place that fit it, centred; else false (GTK's own choice stands).
bool TamanoQueCabe(const TTamanoSelector& guardado, const TAreaPantalla& area,
                   TTamanoSelector& cabe);

// Stores in GTK's settings a size for the chooser that fits `area`, where GTK's stored or
// default size would not. Does nothing where GTK's settings schema is not installed. Returns
// false when it could not store what was needed.
bool AjustarSelectorGtk(const TAreaPantalla& area);

// GLib keeps up to two idle threads of its thread pools for later work (GTK's chooser hands it
// its file operations): from now on a pool's thread ends as soon as it has nothing to do, so
// that none stays once the chooser has gone.
void SinHilosOciososGtk();
