// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's three windows share: the common window settings (a fixed dialog frame with
// no border icons, centred on the screen, the face colour, "MS Sans Serif" at 8 points), placing
// controls at their sizes in pixels of a 96-dpi screen, scaled to the screen's resolution, and the
// fonts.
#pragma once

#include <windows.h>

#include <string>

namespace Win32 {

// A length in pixels of a 96-dpi screen, at the screen's resolution.
int Escala(int pixeles);

enum class TFuente { Normal, Negrita, Proyecto, Enlace };
HFONT Fuente(TFuente cual);

// The program's instance.
HINSTANCE Instancia();

// Hands the user's regional decimal and time separators to the text routines.
void LeerSeparadoresRegionales();

// Text of a window or control.
std::wstring Texto(HWND ventana);

class TVentana {
 public:
  virtual ~TVentana();
  TVentana() = default;
  TVentana(const TVentana&) = delete;
  TVentana& operator=(const TVentana&) = delete;

  HWND Handle() const { return FHandle; }
  bool Visible() const { return FHandle && IsWindowVisible(FHandle); }
  // Shows the window without modality, or brings it to the front when it is already visible.
  void Mostrar();
  void Ocultar();

 protected:
  // A window of the class `clase` (registered here) with the client area `ancho` × `alto`.
  void Crear(const wchar_t* clase, const wchar_t* titulo, int ancho, int alto);
  // A child control at its place in 96-dpi pixels, with the font `fuente`.
  HWND Control(const wchar_t* clase, const wchar_t* texto, DWORD estilo, int x, int y, int ancho,
               int alto, int id, TFuente fuente = TFuente::Normal);
  virtual LRESULT Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam);

  HWND FHandle = nullptr;

 private:
  static LRESULT CALLBACK Procedimiento(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam);
};

}  // namespace Win32
