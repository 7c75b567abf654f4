// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Cuadros.h"

#include <atomic>
#include <thread>

#include "app/win/Estado.h"
#include "platform/windows/Utf16.h"

namespace Win32 {

namespace {

std::atomic<HWND> gVecina{nullptr};
thread_local HHOOK tGancho = nullptr;

// Moves the box, as it is activated the first time, to the right of the neighbour window (to its
// left when the screen has no room there).
LRESULT CALLBACK AlActivar(int codigo, WPARAM wParam, LPARAM lParam) {
  if (codigo == HCBT_ACTIVATE) {
    HWND cuadro = reinterpret_cast<HWND>(wParam);
    HWND vecina = gVecina.load();
    if (vecina && IsWindowVisible(vecina)) {
      RECT junto{}, propio{}, area{};
      GetWindowRect(vecina, &junto);
      GetWindowRect(cuadro, &propio);
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
      const int ancho = propio.right - propio.left;
      int x = junto.right + 8;
      if (x + ancho > area.right) x = junto.left - 8 - ancho;
      if (x < area.left) x = area.left;
      SetWindowPos(cuadro, nullptr, x, junto.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    UnhookWindowsHookEx(tGancho);
    tGancho = nullptr;
    return 0;
  }
  return CallNextHookEx(tGancho, codigo, wParam, lParam);
}

}  // namespace

void EstablecerVentanaVecina(HWND ventana) { gVecina = ventana; }

void Informar(const std::wstring& texto, UINT icono) {
  InformarEstado("cuadro " + tirsolet::platform::Narrow(texto));
  std::thread([texto, icono] {
    tGancho = SetWindowsHookExW(WH_CBT, AlActivar, nullptr, GetCurrentThreadId());
    MessageBoxW(nullptr, texto.c_str(), L"Tirsolet", MB_OK | icono | MB_SETFOREGROUND);
    if (tGancho) UnhookWindowsHookEx(tGancho);
  }).detach();
}

void MostrarError(const std::exception& error) {
  Informar(tirsolet::platform::Widen(error.what()), MB_ICONERROR);
}

bool Preguntar(HWND dueno, const std::wstring& texto) {
  InformarEstado("pregunta " + tirsolet::platform::Narrow(texto));
  return MessageBoxW(dueno, texto.c_str(), L"Tirsolet", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace Win32
