// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Uacercade.h"

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "AcercadeTextos.h"
#include "app/win/Cuadros.h"
#include "app/win/Estado.h"
#include "platform/windows/Utf16.h"

using namespace Win32;
using tirsolet::platform::Widen;

namespace {

// Shows the program's details and opens the web or mail link after a question. The constructor
// lays out the labels and shrinks the two links to their texts; Mensaje paints the panel, colours
// the labels and turns a click on a link into a call to Enlace. The handles lbPagWeb and lbCorreo
// tell the links from the other labels when colours and cursor are chosen.
enum { kPagWeb = 20, kCorreo };

// Measures the label's own text in its own font. A device context starts with the system font, so
// without selecting the label's font the size would be wrong for what is drawn.
void AjustarAlTexto(HWND etiqueta) {
  const std::wstring texto = Texto(etiqueta);
  HDC dc = GetDC(etiqueta);
  HGDIOBJ antes =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(etiqueta, WM_GETFONT, 0, 0)));
  SIZE medida{};
  GetTextExtentPoint32W(dc, texto.c_str(), static_cast<int>(texto.size()), &medida);
  // The earlier font goes back before the context is released.
  SelectObject(dc, antes);
  ReleaseDC(etiqueta, dc);
  SetWindowPos(etiqueta, nullptr, 0, 0, medida.cx, medida.cy, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

TformAcercade::TformAcercade() {
  Crear(L"TformAcercade", L" Acerca de Tirsolet", 225, 179);
  // The framed white panel behind the labels: a white rectangle with a grey frame, drawn in
  // WM_PAINT; the labels lie on it.
  const std::string proyecto =
      std::string(AcercadeTextos::kPrograma) + " " + AcercadeTextos::kVersion;
  Control(L"STATIC", Widen(proyecto).c_str(), SS_LEFT | SS_NOPREFIX, 24, 24, 180, 16, 0,
          TFuente::Proyecto);
  Control(L"STATIC", Widen(AcercadeTextos::kAutor).c_str(), SS_LEFT | SS_NOPREFIX, 24, 56, 180, 13,
          0, TFuente::Negrita);
  // Without SS_NOTIFY a static control reports no clicks and lets the mouse through to its parent,
  // so neither STN_CLICKED nor the hand cursor would work.
  lbPagWeb = Control(L"STATIC", Widen(AcercadeTextos::kTextoWeb).c_str(),
                     SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 24, 72, 180, 13, kPagWeb, TFuente::Enlace);
  lbCorreo = Control(L"STATIC", Widen(AcercadeTextos::kTextoCorreo).c_str(),
                     SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 24, 88, 180, 13, kCorreo, TFuente::Enlace);
  // The labels take the size of their texts: a click beside a link's text opens nothing.
  for (HWND etiqueta : {lbPagWeb, lbCorreo}) AjustarAlTexto(etiqueta);
  Control(L"STATIC", L"", SS_ETCHEDHORZ, 8, 128, 209, 2, 0);
  Control(L"BUTTON", L"&Aceptar", BS_DEFPUSHBUTTON | WS_TABSTOP, 58, 142, 105, 25, IDOK);
}

// Any answer but Yes leaves the about box open and launches nothing.
void TformAcercade::Enlace(const wchar_t* pregunta, const char* destino) {
  InformarEstado("pregunta " + tirsolet::platform::Narrow(pregunta));
  if (MessageBoxW(FHandle, pregunta, L"Tirsolet", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The box is gone before the link opens.
  Ocultar();
  UpdateWindow(GetDesktopWindow());
  InformarEstado(std::string("enlace ") + destino);
  const auto resultado = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Widen(destino).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32. A failure is only written to standard
  // error, as the window is already hidden.
  if (resultado <= 32)
    std::fprintf(stderr, "Tirsolet: no se pudo abrir %s (%lld)\n", destino,
                 static_cast<long long>(resultado));
}

LRESULT TformAcercade::Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) {
  switch (mensaje) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(FHandle, &ps);
      HPEN gris = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
      HGDIOBJ plumaAntes = SelectObject(dc, gris);
      HGDIOBJ brochaAntes = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      // The panel runs from 8 to 217 across, as wide as the separator, and from 8 to 121 down,
      // which ends above the separator at 128.
      Rectangle(dc, Escala(8), Escala(8), Escala(8 + 209), Escala(8 + 113));
      // A pen must not be deleted while a context holds it, so the earlier objects go back first.
      // The stock brush is not ours to delete.
      SelectObject(dc, brochaAntes);
      SelectObject(dc, plumaAntes);
      DeleteObject(gris);
      EndPaint(FHandle, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // The labels on the white panel: white behind the name, the others transparent; the links
      // blue.
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      if (control == lbPagWeb || control == lbCorreo) SetTextColor(dc, RGB(0, 0, 255));
      SetBkColor(dc, RGB(255, 255, 255));
      RECT r{};
      GetWindowRect(control, &r);
      // The separator is a static control too, but only 2 units high; its height tells it apart
      // from the labels.
      if (r.bottom - r.top <= Escala(2)) break;  // the separator keeps the face colour
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    case WM_SETCURSOR: {
      HWND debajo = reinterpret_cast<HWND>(wParam);
      if (debajo == lbPagWeb || debajo == lbCorreo) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the handling here; otherwise the label would set its own class cursor over the
        // hand.
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          // The window is only hidden, so the same object can be shown again.
          Ocultar();
          return 0;
        case kPagWeb:
          // Only the click notification counts: a static control also reports double clicks, which
          // would otherwise ask a second time.
          if (HIWORD(wParam) == STN_CLICKED)
            ConErroresMostrados([this] {
              Enlace(L"¿Quiere visitar la página Web Tirsolet?", AcercadeTextos::kDestinoWeb);
            });
          return 0;
        case kCorreo:
          if (HIWORD(wParam) == STN_CLICKED)
            ConErroresMostrados([this] {
              Enlace(L"¿Quiere enviarme un correo electrónico?", AcercadeTextos::kDestinoCorreo);
            });
          return 0;
      }
      break;
  }
  return TVentana::Mensaje(mensaje, wParam, lParam);
}
