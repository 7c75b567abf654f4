// SPDX-License-Identifier: GPL-3.0-or-later
// Through GIO's settings, without Qt (GLib's headers and Qt's keywords do not mix).
#include "app/SelectorGtk.h"

#include <gio/gio.h>

#include <algorithm>

namespace {

// GTK 3's default with a 10-point font (its size from the font's height in pixels, 45 lines by
// 60 characters), and what a window manager's frame adds around it.
constexpr int kAnchoGtk = 1124;
constexpr int kAltoGtk = 822;
constexpr int kMarco = 40;
constexpr int kMinimoAncho = 600;
constexpr int kMinimoAlto = 400;

}  // namespace

bool TamanoQueCabe(const TTamanoSelector& guardado, const TAreaPantalla& area,
                   TTamanoSelector& cabe) {
  const bool hayGuardado =
      guardado.X >= 0 && guardado.Y >= 0 && guardado.Ancho > 0 && guardado.Alto > 0;
  const int ancho = hayGuardado ? guardado.Ancho : kAnchoGtk;
  const int alto = hayGuardado ? guardado.Alto : kAltoGtk;
  const int anchoMaximo = std::max(kMinimoAncho, area.Ancho - kMarco);
  const int altoMaximo = std::max(kMinimoAlto, area.Alto - kMarco);
  if (ancho <= anchoMaximo && alto <= altoMaximo) return false;
  cabe.Ancho = std::min(ancho, anchoMaximo);
  cabe.Alto = std::min(alto, altoMaximo);
  cabe.X = area.X + std::max(0, (area.Ancho - cabe.Ancho) / 2);
  cabe.Y = area.Y + std::max(0, (area.Alto - cabe.Alto) / 2);
  return true;
}

bool AjustarSelectorGtk(const TAreaPantalla& area) {
  GSettingsSchemaSource* fuente = g_settings_schema_source_get_default();
  if (fuente == nullptr) return true;
  GSettingsSchema* esquema =
      g_settings_schema_source_lookup(fuente, "org.gtk.Settings.FileChooser", TRUE);
  if (esquema == nullptr) return true;  // no GTK 3 here: its chooser is not the dialog
  const bool tieneClaves = g_settings_schema_has_key(esquema, "window-size") &&
                           g_settings_schema_has_key(esquema, "window-position");
  g_settings_schema_unref(esquema);
  if (!tieneClaves) return true;

  GSettings* ajustes = g_settings_new("org.gtk.Settings.FileChooser");
  TTamanoSelector guardado{-1, -1, -1, -1};
  g_settings_get(ajustes, "window-position", "(ii)", &guardado.X, &guardado.Y);
  g_settings_get(ajustes, "window-size", "(ii)", &guardado.Ancho, &guardado.Alto);
  TTamanoSelector cabe{};
  bool hecho = true;
  if (TamanoQueCabe(guardado, area, cabe)) {
    hecho = g_settings_set(ajustes, "window-size", "(ii)", cabe.Ancho, cabe.Alto) &&
            g_settings_set(ajustes, "window-position", "(ii)", cabe.X, cabe.Y);
    g_settings_sync();
  }
  g_object_unref(ajustes);
  return hecho;
}

void SinHilosOciososGtk() { g_thread_pool_set_max_unused_threads(0); }
