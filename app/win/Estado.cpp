// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Estado.h"

#include <cstdio>
#include <cstdlib>

#include "platform/windows/Utf16.h"

namespace Win32 {

// Appends one line per event to the file named by TIRSOLET_STATE_FILE, and does nothing when that
// is unset. The variable is read once, at the first call; the file is opened and closed for each
// line, so every line is written out before the call returns.
void InformarEstado(const std::string& linea) {
  static const std::wstring archivo = [] {
    const wchar_t* valor = _wgetenv(L"TIRSOLET_STATE_FILE");
    return std::wstring(valor ? valor : L"");
  }();
  if (archivo.empty()) return;
  FILE* f = _wfopen(archivo.c_str(), L"ab");
  if (!f) {
    std::fprintf(stderr, "Tirsolet: no se pudo escribir en %s\n",
                 tirsolet::platform::Narrow(archivo).c_str());
    return;
  }
  // One line each: a text's own line breaks become spaces.
  std::string una = linea;
  for (char& c : una)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(f, "%s\n", una.c_str());
  std::fclose(f);
}

void InformarPosicion(const std::string& nombre, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // The point given is the control's centre, in screen coordinates.
  InformarEstado(nombre + " " + std::to_string((r.left + r.right) / 2) + " " +
                 std::to_string((r.top + r.bottom) / 2));
}

}  // namespace Win32
