// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Uprogreso.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>

#include "app/win/Cuadros.h"
#include "app/win/Estado.h"

using namespace Win32;

namespace {

// Builds the fixed-layout window shown while recording and turns its button clicks into calls to
// the handlers the program assigns. The constructor registers the meter's window class first, then
// creates the window and its children, whose handles the other methods use. A level travels
// through the meter's GWLP_USERDATA: EstablecerNivel stores it there and asks for a repaint, and
// PintarNivel reads it back when WM_PAINT arrives. Clicks and the drawing of the Detener button
// arrive as messages in Mensaje, which passes what it does not handle to TVentana.
enum { kDetener = 10, kContinuar, kPausar };

// The level meter: a vertical bar of 20 segments, each a twentieth of the inner height (rounded
// down), lit from the bottom in proportion to the value (0 to 100), red on white.
constexpr wchar_t kClaseNivel[] = L"TirsoletNivel";

LRESULT CALLBACK PintarNivel(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  if (mensaje != WM_PAINT) return DefWindowProcW(ventana, mensaje, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(ventana, &ps);
  RECT r{};
  GetClientRect(ventana, &r);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  // Levels out of range are clamped here, at painting, so EstablecerNivel can store whatever it is
  // given.
  const int valor = std::clamp(static_cast<int>(GetWindowLongPtrW(ventana, GWLP_USERDATA)), 0, 100);
  const int segmento = (r.bottom - r.top) / 20;
  // Rounded down: 52 lights 10 segments, 4 lights none, and only 100 lights all 20.
  const int encendidos = valor * 20 / 100;
  HBRUSH rojo = CreateSolidBrush(RGB(255, 0, 0));
  for (int i = 0; i < encendidos && segmento > 0; ++i) {
    // The top pixel row of each segment stays white as a gap: with an inner height of 56, segmento
    // is 2, so a lit segment is one red row under one white row.
    RECT s{r.left + 1, r.bottom - (i + 1) * segmento + 1, r.right - 1, r.bottom - i * segmento};
    FillRect(dc, &s, rojo);
  }
  DeleteObject(rojo);
  EndPaint(ventana, &ps);
  return 0;
}

void RegistrarNivel() {
  WNDCLASSEXW registro{};
  registro.cbSize = sizeof registro;
  registro.lpfnWndProc = PintarNivel;
  registro.hInstance = Instancia();
  registro.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  registro.lpszClassName = kClaseNivel;
  // A repeated registration fails because the name is taken; the result is not checked, as the
  // first one still serves.
  RegisterClassExW(&registro);
}

}  // namespace

TformProgreso::TformProgreso() {
  RegistrarNivel();
  Crear(L"TformProgreso", L" Tirsolet", 201, 138);
  // Tab order: Detener, Continuar, Pausar.
  Control(L"BUTTON", L" Grabando...", BS_GROUPBOX, 8, 8, 185, 121, 0, TFuente::Negrita);
  lbPosicion = Control(L"STATIC", L"Posición:", SS_LEFT | SS_NOPREFIX, 24, 28, 129, 13, 0);
  simNivel = Control(kClaseNivel, L"", 0, 24, 53, 49, 60, 0);
  btnDetener = Control(L"BUTTON", L"&Detener", BS_OWNERDRAW | WS_TABSTOP, 88, 88, 91, 25, kDetener);
  btnContinuar =
      Control(L"BUTTON", L"&Continuar", BS_PUSHBUTTON | WS_TABSTOP, 88, 53, 91, 25, kContinuar);
  btnPausar = Control(L"BUTTON", L"&Pausar", BS_PUSHBUTTON | WS_TABSTOP, 88, 53, 91, 25, kPausar);
  // Continuar and Pausar share one rectangle, so one of them must be hidden; the window starts
  // with Pausar.
  ShowWindow(btnContinuar, SW_HIDE);
  EstablecerVentanaVecina(FHandle);
}

void TformProgreso::EstablecerNivel(int nivel) {
  SetWindowLongPtrW(simNivel, GWLP_USERDATA, nivel);
  // No erasing is asked for, since PintarNivel fills the whole client area itself.
  InvalidateRect(simNivel, nullptr, FALSE);
}

void TformProgreso::EstablecerPosicion(const std::wstring& texto) {
  SetWindowTextW(lbPosicion, texto.c_str());
}

void TformProgreso::MostrarPausar() {
  ShowWindow(btnContinuar, SW_HIDE);
  ShowWindow(btnPausar, SW_SHOW);
  InformarEstado("boton pausar");
}

void TformProgreso::MostrarContinuar() {
  ShowWindow(btnPausar, SW_HIDE);
  ShowWindow(btnContinuar, SW_SHOW);
  InformarEstado("boton continuar");
}

void TformProgreso::MostrarProgreso() {
  Mostrar();
  InformarPosicion("detener", btnDetener);
  InformarPosicion("pausar", btnPausar);
}

LRESULT TformProgreso::Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) {
  switch (mensaje) {
    case WM_CLOSE:
      // The window goes with the recording only.
      return 0;
    case WM_COMMAND: {
      // The chosen handler is a copy, and an unknown id gives an empty function. The ids start at
      // 10, clear of IDOK (1) and IDCANCEL (2), which IsDialogMessageW sends for Enter and Escape,
      // so Escape does nothing here.
      const auto handler = LOWORD(wParam) == kDetener     ? btnDetenerClick
                           : LOWORD(wParam) == kContinuar ? btnContinuarClick
                           : LOWORD(wParam) == kPausar    ? btnPausarClick
                                                          : nullptr;
      if (handler && HIWORD(wParam) == BN_CLICKED) ConErroresMostrados(handler);
      return 0;
    }
    case WM_DRAWITEM: {
      // "Detener" in a red font.
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      RECT r = item->rcItem;
      const bool pulsado = item->itemState & ODS_SELECTED;
      // The button of the theme in use, else the classic one.
      if (HTHEME tema = OpenThemeData(item->hwndItem, L"BUTTON")) {
        const int estado = pulsado                         ? PBS_PRESSED
                           : (item->itemState & ODS_FOCUS) ? PBS_DEFAULTED
                                                           : PBS_NORMAL;
        DrawThemeBackground(tema, item->hDC, BP_PUSHBUTTON, estado, &r, nullptr);
        CloseThemeData(tema);
      } else {
        DrawFrameControl(item->hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pulsado ? DFCS_PUSHED : 0));
      }
      SetBkMode(item->hDC, TRANSPARENT);
      SetTextColor(item->hDC, RGB(255, 0, 0));
      HGDIOBJ antes = SelectObject(item->hDC, Fuente(TFuente::Normal));
      // Only the caption moves while pressed: the background is already drawn, and the focus
      // rectangle starts again from rcItem.
      if (pulsado) OffsetRect(&r, 1, 1);
      DrawTextW(item->hDC, L"&Detener", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(item->hDC, antes);
      if (item->itemState & ODS_FOCUS) {
        RECT foco = item->rcItem;
        InflateRect(&foco, -4, -4);
        DrawFocusRect(item->hDC, &foco);
      }
      return TRUE;
    }
  }
  return TVentana::Mensaje(mensaje, wParam, lParam);
}
