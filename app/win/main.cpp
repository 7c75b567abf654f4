// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows program: one instance per user (a second start shows the running one's balloon and
// ends), the three windows created hidden, the tray icon and its balloon, the recordings that an
// earlier run left unsaved offered, then the message loop until "Salir de Tirsolet".
#include <windows.h>
// After <windows.h>.
#include <commctrl.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/win/Cuadros.h"
#include "app/win/Estado.h"
#include "app/win/Uacercade.h"
#include "app/win/Uprincipal.h"
#include "app/win/Uprogreso.h"
#include "platform/SingleInstance.h"
#include "platform/windows/Utf16.h"

namespace {

std::unique_ptr<tirsolet::platform::TSingleInstance> UnaInstancia() {
  std::string aviso;
  const std::string carpeta = tirsolet::platform::PrivateRuntimeFolder("tirsolet", &aviso);
  if (!aviso.empty()) std::fprintf(stderr, "Tirsolet: %s\n", aviso.c_str());
  return std::make_unique<tirsolet::platform::TSingleInstance>(carpeta, "tirsolet");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controles);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Win32::LeerSeparadoresRegionales();

  std::unique_ptr<tirsolet::platform::TSingleInstance> instancia;
  // Without the guard the program still runs; it only cannot tell a second start. The user is
  // told once, in a box, beside standard error.
  std::string sinGuardia;
  try {
    instancia = UnaInstancia();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Tirsolet: %s\n", error.what());
    sinGuardia = error.what();
  }
  if (instancia) {
    using TState = tirsolet::platform::TSingleInstance::TState;
    switch (instancia->State()) {
      case TState::Other:
        if (instancia->AskRunningInstance(std::chrono::seconds(5))) {
          Win32::InformarEstado("ya en marcha");
          return 0;
        }
        std::fprintf(stderr, "Tirsolet: %s\n", instancia->Error().c_str());
        return 1;
      case TState::Unguarded:
        std::fprintf(stderr, "Tirsolet: %s\n", instancia->Error().c_str());
        sinGuardia = instancia->Error();
        instancia.reset();
        break;
      case TState::First:
        break;
    }
  }

  int codigo = 0;
  try {
    TformProgreso formProgreso;
    TformAcercade formAcercade;
    TformPrincipal formPrincipal(formProgreso, formAcercade, instancia.get());
    Win32::ConErroresMostrados([&] { formPrincipal.FormCreate(); });
    if (!sinGuardia.empty()) formPrincipal.AvisarSinGuardia(sinGuardia);
    MSG mensaje;
    BOOL hay;
    while ((hay = GetMessageW(&mensaje, nullptr, 0, 0)) != 0) {
      if (hay == -1) break;
      bool deDialogo = false;
      for (HWND ventana : {formPrincipal.Handle(), formProgreso.Handle(), formAcercade.Handle(),
                           formPrincipal.VentanaInterrumpidas()})
        if (!deDialogo && ventana && IsWindowVisible(ventana) &&
            IsDialogMessageW(ventana, &mensaje))
          deDialogo = true;
      if (!deDialogo) {
        TranslateMessage(&mensaje);
        DispatchMessageW(&mensaje);
      }
    }
    codigo = static_cast<int>(mensaje.wParam);
    formPrincipal.TerminarAlSalir();
  } catch (const std::exception& error) {
    MessageBoxW(nullptr, tirsolet::platform::Widen(error.what()).c_str(), L"Tirsolet",
                MB_OK | MB_ICONERROR);
    codigo = 1;
  }
  Win32::InformarEstado("fin");
  if (SUCCEEDED(com)) CoUninitialize();
  return codigo;
}
