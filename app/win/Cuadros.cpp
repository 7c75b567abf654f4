// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Cuadros.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "app/win/Estado.h"
#include "platform/windows/Utf16.h"

namespace Win32 {

namespace {

// The text of a message box: the static control that the system gives this id.
constexpr int kIdTextoCuadro = 0xFFFF;

std::atomic<HWND> gVecina{nullptr};
std::atomic<int> gUltimaCaja{0};
std::mutex gCerrojoCajas;
std::map<int, HWND> gCajas;  // the boxes open now

thread_local HHOOK tGancho = nullptr;
thread_local int tCaja = 0;

// As the box is activated the first time: it is moved to the right of the neighbour window (to
// its left when the screen has no room there), and its window is noted for CambiarCuadro.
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
    {
      std::lock_guard<std::mutex> cerrojo(gCerrojoCajas);
      gCajas[tCaja] = cuadro;
    }
    UnhookWindowsHookEx(tGancho);
    tGancho = nullptr;
    return 0;
  }
  return CallNextHookEx(tGancho, codigo, wParam, lParam);
}

// Shows the box on a thread of its own; `despues` gets the button that closed it.
int AbrirCuadro(const std::wstring& texto, UINT estilo, std::function<void(int)> despues) {
  const int caja = ++gUltimaCaja;
  std::thread([texto, estilo, caja, despues = std::move(despues)] {
    tCaja = caja;
    tGancho = SetWindowsHookExW(WH_CBT, AlActivar, nullptr, GetCurrentThreadId());
    const int boton = MessageBoxW(nullptr, texto.c_str(), L"Tirsolet", estilo | MB_SETFOREGROUND);
    if (tGancho) UnhookWindowsHookEx(tGancho);
    {
      std::lock_guard<std::mutex> cerrojo(gCerrojoCajas);
      gCajas.erase(caja);
    }
    if (despues) despues(boton);
  }).detach();
  return caja;
}

}  // namespace

void EstablecerVentanaVecina(HWND ventana) { gVecina = ventana; }

int Informar(const std::wstring& texto, UINT icono) {
  InformarEstado("cuadro " + tirsolet::platform::Narrow(texto));
  return AbrirCuadro(texto, MB_OK | icono, nullptr);
}

bool CambiarCuadro(int caja, const std::wstring& texto) {
  std::lock_guard<std::mutex> cerrojo(gCerrojoCajas);
  const auto abierta = gCajas.find(caja);
  if (abierta == gCajas.end() || !IsWindow(abierta->second)) return false;
  SetDlgItemTextW(abierta->second, kIdTextoCuadro, texto.c_str());
  InformarEstado("cuadro cambiado " + tirsolet::platform::Narrow(texto));
  return true;
}

void MostrarError(const std::exception& error) {
  Informar(tirsolet::platform::Widen(error.what()), MB_ICONERROR);
}

void Preguntar(const std::wstring& texto, bool siPredeterminado,
               std::function<void(int boton)> alCerrar) {
  InformarEstado("pregunta " + tirsolet::platform::Narrow(texto));
  AbrirCuadro(texto,
              MB_YESNO | MB_ICONQUESTION | (siPredeterminado ? MB_DEFBUTTON1 : MB_DEFBUTTON2),
              std::move(alCerrar));
}

}  // namespace Win32
