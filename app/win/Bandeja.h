// SPDX-License-Identifier: GPL-3.0-or-later
// The icon in the notification area (Shell_NotifyIconW): added with its tooltip, its mouse
// messages sent to a window of the program as `mensaje` (lParam: the mouse message), added again
// when the shell re-creates the task bar, and the balloon, removed after its time by the program
// itself (a shell may keep it longer than asked).
#pragma once

#include <windows.h>
// After <windows.h>.
#include <shellapi.h>

#include <string>

namespace Win32 {

class TBandeja {
 public:
  TBandeja(HWND ventana, UINT mensaje, HICON icono, const std::wstring& consejo);
  ~TBandeja();
  TBandeja(const TBandeja&) = delete;
  TBandeja& operator=(const TBandeja&) = delete;

  // Adds the icon; again after the task bar was re-created. False when the shell refused it.
  bool Agregar();
  void Quitar();
  // The registered message "TaskbarCreated".
  static UINT MensajeBarraCreada();

  // Shows a balloon of the information kind for `milisegundos`; a timer of the window (id
  // kTemporizadorGlobo) removes it then, which the window hands to QuitarGlobo.
  void Globo(const std::wstring& titulo, const std::wstring& texto, UINT milisegundos);
  void QuitarGlobo();
  static constexpr UINT_PTR kTemporizadorGlobo = 1;

 private:
  NOTIFYICONDATAW Datos() const;

  HWND FVentana;
  UINT FMensaje;
  HICON FIcono;
  std::wstring FConsejo;
  bool FAgregado = false;
};

}  // namespace Win32
