// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Bandeja.h"

#include <shellapi.h>

#include <cwchar>

#include "app/win/Estado.h"

namespace Win32 {

namespace {

// Keeps one notification icon, which the shell knows by its window and this id, so every call must
// send the same pair. Agregar comes first, because the balloon is a change to an existing icon.
// Globo may then start a window timer, whose message the window answers with QuitarGlobo.
// FAgregado records whether there is an icon to delete.
constexpr UINT kIdIcono = 1;

// wcsncpy writes no terminator when the text fills the space, hence the explicit one. `capacidad`
// must be at least 1.
void Copiar(wchar_t* destino, size_t capacidad, const std::wstring& texto) {
  std::wcsncpy(destino, texto.c_str(), capacidad - 1);
  destino[capacidad - 1] = L'\0';
}

}  // namespace

TBandeja::TBandeja(HWND ventana, UINT mensaje, HICON icono, const std::wstring& consejo)
    : FVentana(ventana), FMensaje(mensaje), FIcono(icono), FConsejo(consejo) {}

TBandeja::~TBandeja() { Quitar(); }

UINT TBandeja::MensajeBarraCreada() {
  static const UINT mensaje = RegisterWindowMessageW(L"TaskbarCreated");
  return mensaje;
}

// Zeroed apart from the identity; each caller sets uFlags for just the fields it fills.
NOTIFYICONDATAW TBandeja::Datos() const {
  NOTIFYICONDATAW datos{};
  datos.cbSize = sizeof datos;
  datos.hWnd = FVentana;
  datos.uID = kIdIcono;
  return datos;
}

bool TBandeja::Agregar() {
  NOTIFYICONDATAW datos = Datos();
  datos.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  datos.uCallbackMessage = FMensaje;
  datos.hIcon = FIcono;
  Copiar(datos.szTip, std::size(datos.szTip), FConsejo);
  // After a re-created task bar the old icon is gone: an add; a shell that still has it (a
  // second TaskbarCreated) takes a modify.
  FAgregado = Shell_NotifyIconW(NIM_ADD, &datos) || Shell_NotifyIconW(NIM_MODIFY, &datos);
  InformarEstado(FAgregado ? "icono agregado" : "icono rechazado");
  return FAgregado;
}

void TBandeja::Quitar() {
  // Makes a repeated call harmless, such as the destructor's after an explicit Quitar.
  if (!FAgregado) return;
  NOTIFYICONDATAW datos = Datos();
  Shell_NotifyIconW(NIM_DELETE, &datos);
  FAgregado = false;
}

void TBandeja::Globo(const std::wstring& titulo, const std::wstring& texto, UINT milisegundos) {
  NOTIFYICONDATAW datos = Datos();
  datos.uFlags = NIF_INFO;
  datos.dwInfoFlags = NIIF_INFO;
  datos.uTimeout = milisegundos;
  // At most 63 characters of the title and 255 of the text.
  Copiar(datos.szInfoTitle, std::size(datos.szInfoTitle), titulo.substr(0, 63));
  Copiar(datos.szInfo, std::size(datos.szInfo), texto.substr(0, 255));
  if (!Shell_NotifyIconW(NIM_MODIFY, &datos)) return;
  InformarEstado("globo");
  // From 10000 ms on, the shell alone ends the balloon. SetTimer with the same id restarts a
  // running timer, so a new balloon gets its full time.
  if (milisegundos < 10000 && !titulo.empty() && !texto.empty())
    SetTimer(FVentana, kTemporizadorGlobo, milisegundos, nullptr);
}

void TBandeja::QuitarGlobo() {
  // A window timer repeats until it is killed.
  KillTimer(FVentana, kTemporizadorGlobo);
  NOTIFYICONDATAW datos = Datos();
  // NIF_INFO with szInfo left empty tells the shell to remove the balloon.
  datos.uFlags = NIF_INFO;
  if (Shell_NotifyIconW(NIM_MODIFY, &datos)) InformarEstado("globo quitado");
}

}  // namespace Win32
