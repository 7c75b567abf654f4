// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window formProgreso: " Grabando..." with the position label, the level meter of 20
// segments and the buttons "Pausar"/"Continuar" (one of them visible) and "Detener".
#pragma once

#include <functional>
#include <string>

#include "app/win/Ventana.h"

class TformProgreso : public Win32::TVentana {
 public:
  TformProgreso();

  // The buttons' handlers, set by the program.
  std::function<void()> btnPausarClick;
  std::function<void()> btnContinuarClick;
  std::function<void()> btnDetenerClick;

  void EstablecerNivel(int nivel);
  void EstablecerPosicion(const std::wstring& texto);
  // Which of "Pausar" and "Continuar" is visible.
  void MostrarPausar();
  void MostrarContinuar();
  // Shows the window and tells a test where its buttons are.
  void MostrarProgreso();

 protected:
  LRESULT Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND lbPosicion = nullptr;
  HWND simNivel = nullptr;
  HWND btnDetener = nullptr;
  HWND btnContinuar = nullptr;
  HWND btnPausar = nullptr;
};
