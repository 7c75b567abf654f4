// SPDX-License-Identifier: GPL-3.0-or-later
// The about box formAcercade: the program's name and version, the author text and two links
// that open, after a question, with the user's default browser or mail program.
#pragma once

#include "app/win/Ventana.h"

class TformAcercade : public Win32::TVentana {
 public:
  TformAcercade();

 protected:
  LRESULT Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) override;

 private:
  void Enlace(const wchar_t* pregunta, const char* destino);

  HWND lbPagWeb = nullptr;
  HWND lbCorreo = nullptr;
};
