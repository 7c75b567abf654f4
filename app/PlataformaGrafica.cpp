// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlataformaGrafica.h"

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Picks Qt's platform plugin through the environment: xcb for a GNOME session on Wayland that also
// has an X display, otherwise no change. PlataformaPreferida decides from the lookup function and
// arguments it is given, an empty string meaning no preference, and ElegirPlataforma applies the
// answer. That must happen before the application object is created, when Qt reads the variable.
bool Vacia(const char* valor) { return valor == nullptr || *valor == '\0'; }

// XDG_CURRENT_DESKTOP is a list separated by colons ("ubuntu:GNOME").
bool EsGnome(const char* escritorios) {
  if (Vacia(escritorios)) return false;
  std::istringstream lista(escritorios);
  std::string nombre;
  while (std::getline(lista, nombre, ':')) {
    // Whole entries are compared: "ubuntu:GNOME" matches on its second, "GNOME-Classic" alone does
    // not.
    if (QByteArray::fromStdString(nombre).compare("GNOME", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

std::string PlataformaPreferida(const std::function<const char*(const char*)>& entorno, int argc,
                                char* argv[]) {
  // A platform the user already chose, here or by argument, wins.
  if (!Vacia(entorno("QT_QPA_PLATFORM"))) return {};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return {};
  }
  const char* sesion = entorno("XDG_SESSION_TYPE");
  if (Vacia(sesion) || std::strcmp(sesion, "wayland") != 0) return {};
  if (!EsGnome(entorno("XDG_CURRENT_DESKTOP")) || Vacia(entorno("DISPLAY"))) return {};
  return "xcb";
}

void ElegirPlataforma(int argc, char* argv[]) {
  const std::string plataforma =
      PlataformaPreferida([](const char* nombre) { return std::getenv(nombre); }, argc, argv);
  if (!plataforma.empty()) qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(plataforma));
}
