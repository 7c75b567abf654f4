// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message boxes. A report never blocks the program: each box runs on a thread of
// its own, so the tray, the recording and the other windows go on while it is open, and while a
// recording is open it appears beside the progress window, never over its buttons. A question
// waits for its answer, with the message loop turning.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace Win32 {

// The window beside which the boxes appear while it is visible (the progress window).
void EstablecerVentanaVecina(HWND ventana);

// A box with the text, caption "Tirsolet" and one OK button, that does not wait.
void Informar(const std::wstring& texto, UINT icono = MB_ICONINFORMATION);
// The text of an error that reached the message loop, as the application's default handler shows
// it.
void MostrarError(const std::exception& error);

// A question with Yes and No, owned by `dueno`; true for Yes.
bool Preguntar(HWND dueno, const std::wstring& texto);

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
