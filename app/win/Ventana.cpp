// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Ventana.h"

#include <array>
#include <stdexcept>

#include "platform/windows/Utf16.h"
#include "wave/RegionalSettings.h"

namespace Win32 {

namespace {

// Wraps a top-level Win32 window in a C++ object and supplies the scaling, fonts and text helpers
// that go with it. A derived class calls Crear before Control, because the children need FHandle
// as their parent. Crear passes the object to CreateWindowExW; Procedimiento keeps that pointer in
// GWLP_USERDATA and routes the messages that follow to the virtual Mensaje. Sizes are given for 96
// dpi and go through Escala, whose resolution is read once and kept for the whole run.
int PuntosPorPulgada() {
  static const int ppp = [] {
    HDC pantalla = GetDC(nullptr);
    const int valor = pantalla ? GetDeviceCaps(pantalla, LOGPIXELSY) : 96;
    if (pantalla) ReleaseDC(nullptr, pantalla);
    return valor > 0 ? valor : 96;
  }();
  return ppp;
}

HFONT NuevaFuente(int alto, int peso, bool subrayada) {
  // A negative height asks for the height of the characters, not of the cell around them.
  return CreateFontW(-Escala(alto), 0, 0, 0, peso, FALSE, subrayada, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

// The window paints beneath its children (group boxes paint only their frame and caption).
constexpr DWORD kEstilo = WS_POPUP | WS_CAPTION;
constexpr DWORD kEstiloExtendido = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

// MulDiv rounds to the nearest: 11 at 120 dpi is 13.75 and gives 14.
int Escala(int pixeles) { return MulDiv(pixeles, PuntosPorPulgada(), 96); }

HFONT Fuente(TFuente cual) {
  // The order must match TFuente, whose value is the index. The fonts are made at the first call
  // and shared, so no caller may delete one.
  static const std::array<HFONT, 4> fuentes = {
      NuevaFuente(11, FW_NORMAL, false), NuevaFuente(11, FW_BOLD, false),
      NuevaFuente(13, FW_BOLD, false), NuevaFuente(11, FW_NORMAL, true)};
  return fuentes[static_cast<size_t>(cual)];
}

void LeerSeparadoresRegionales() {
  const auto leer = [](LCTYPE que, const char* siNo) {
    wchar_t texto[8] = {};
    // The count includes the final null, so 1 means an empty separator and 0 a failure; both take
    // the fallback.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, que, texto, 8) <= 1) return std::string(siNo);
    return tirsolet::platform::Narrow(texto);
  };
  SetRegionalSeparators(leer(LOCALE_SDECIMAL, "."), leer(LOCALE_STIME, ":"));
}

HINSTANCE Instancia() { return GetModuleHandleW(nullptr); }

std::wstring Texto(HWND ventana) {
  // One extra place for the null that GetWindowTextW writes; the resize then cuts the string to
  // the characters really copied.
  std::wstring texto(static_cast<size_t>(GetWindowTextLengthW(ventana)) + 1, L'\0');
  texto.resize(
      static_cast<size_t>(GetWindowTextW(ventana, texto.data(), static_cast<int>(texto.size()))));
  return texto;
}

TVentana::~TVentana() {
  if (FHandle) {
    // DestroyWindow sends messages while it runs. With the pointer cleared, Procedimiento hands
    // them to DefWindowProcW instead of calling Mensaje on an object whose derived part is already
    // gone.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
}

void TVentana::Crear(const wchar_t* clase, const wchar_t* titulo, int ancho, int alto) {
  WNDCLASSEXW registro{};
  registro.cbSize = sizeof registro;
  registro.lpfnWndProc = Procedimiento;
  registro.hInstance = Instancia();
  registro.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  registro.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  registro.lpszClassName = clase;
  registro.hIcon = LoadIconW(Instancia(), MAKEINTRESOURCEW(1));
  RegisterClassExW(&registro);
  RECT marco{0, 0, Escala(ancho), Escala(alto)};
  // Adds the caption and frame around the scaled client area, so that the centring below uses the
  // outer size.
  AdjustWindowRectEx(&marco, kEstilo, FALSE, kEstiloExtendido);
  const int w = marco.right - marco.left, h = marco.bottom - marco.top;
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int x = area.left + (area.right - area.left - w) / 2;
  const int y = area.top + (area.bottom - area.top - h) / 2;
  FHandle = CreateWindowExW(kEstiloExtendido, clase, titulo, kEstilo, x, y, w, h, nullptr, nullptr,
                            Instancia(), this);
  if (!FHandle) throw std::runtime_error("No se pudo crear una ventana del programa");
}

HWND TVentana::Control(const wchar_t* clase, const wchar_t* texto, DWORD estilo, int x, int y,
                       int ancho, int alto, int id, TFuente fuente) {
  HWND control =
      CreateWindowExW(0, clase, texto, WS_CHILD | WS_VISIBLE | estilo, Escala(x), Escala(y),
                      Escala(ancho), Escala(alto), FHandle,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instancia(), nullptr);
  if (!control) throw std::runtime_error("No se pudo crear un control de una ventana");
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Fuente(fuente)), FALSE);
  return control;
}

void TVentana::Mostrar() {
  ShowWindow(FHandle, SW_SHOWNORMAL);
  SetForegroundWindow(FHandle);
  BringWindowToTop(FHandle);
}

void TVentana::Ocultar() { ShowWindow(FHandle, SW_HIDE); }

LRESULT TVentana::Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) {
  // No close button: the system's close command (Alt+F4) hides the window as its button does.
  if (mensaje == WM_CLOSE) {
    Ocultar();
    return 0;
  }
  return DefWindowProcW(FHandle, mensaje, wParam, lParam);
}

LRESULT CALLBACK TVentana::Procedimiento(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  if (mensaje == WM_NCCREATE) {
    auto* propia = static_cast<TVentana*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // CreateWindowExW is still running here, and Mensaje already needs FHandle for the messages
    // that come before it returns.
    propia->FHandle = ventana;
    SetWindowLongPtrW(ventana, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(propia));
  }
  auto* propia = reinterpret_cast<TVentana*>(GetWindowLongPtrW(ventana, GWLP_USERDATA));
  // A message such as WM_GETMINMAXINFO can come before WM_NCCREATE, when no object is attached
  // yet.
  if (!propia) return DefWindowProcW(ventana, mensaje, wParam, lParam);
  return propia->Mensaje(mensaje, wParam, lParam);
}

}  // namespace Win32
