// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message boxes, titled "Tirsolet". None blocks the program: each runs on a thread
// of its own, so the tray, the recording and the other windows go on while it is open, and while
// a recording is open it appears beside the progress window, never over its buttons. A question's
// answer comes back through the message loop.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace Win32 {

// The window beside which the boxes appear while it is visible (the progress window).
void EstablecerVentanaVecina(HWND ventana);

// A box with the text and one OK button. Gives its number for CambiarCuadro.
int Informar(const std::wstring& texto, UINT icono = MB_ICONINFORMATION);
// Puts `texto` in the box `caja`; false when that box is closed by now.
bool CambiarCuadro(int caja, const std::wstring& texto);
// The text of an error that reached the message loop, as the default error handler shows it.
void MostrarError(const std::exception& error);

// A question with Yes and No (`siPredeterminado`: which one Enter presses). `alCerrar` gets the
// button that closed it (IDYES or IDNO) on the box's own thread: it hands the answer on to the
// message loop.
void Preguntar(const std::wstring& texto, bool siPredeterminado,
               std::function<void(int boton)> alCerrar);

// Runs `paso`, showing any error it throws (the default error handler of the message loop).
template <typename F>
void ConErroresMostrados(F&& paso) {
  try {
    paso();
  } catch (const std::exception& error) {
    MostrarError(error);
  }
}

}  // namespace Win32
