// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Interrumpidas.h"

#include <utility>

#include "app/flow/Textos.h"
#include "app/win/Cuadros.h"
#include "app/win/Estado.h"
#include "platform/windows/Utf16.h"

using tirsolet::platform::Widen;

namespace {

// Lets the user give each listed recording a destination and hands the choices back in one vector.
// FFilas and FDestinos run in parallel, and a row's number in the list box is the index into both,
// so the list must keep its insertion order. The buttons reach Mensaje as WM_COMMAND; Asignar
// changes the vector and MostrarFila redraws the row. Aceptar, Cancelar and closing the window all
// end in Contestar, which answers once.
enum { kLista = 30, kGuardar, kConservar, kBorrar };

}  // namespace

TformInterrumpidas::TformInterrumpidas(const std::string& texto,
                                       const std::vector<std::string>& filas,
                                       std::function<void(std::vector<TDestino>)> respuesta,
                                       std::function<void()> alCerrar)
    : FFilas(filas),
      FDestinos(filas.size(), TDestino::Guardar),
      FRespuesta(std::move(respuesta)),
      FAlCerrar(std::move(alCerrar)) {
  Crear(L"TformInterrumpidas", L"Tirsolet", 420, 336);
  Control(L"STATIC", Widen(texto).c_str(), SS_LEFT | SS_NOPREFIX, 8, 8, 404, 120, 0);
  FLista = Control(
      L"LISTBOX", L"",
      LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 8,
      134, 404, 130, kLista);
  // MostrarFila deletes a row before inserting its text, so each row needs an empty placeholder
  // first.
  for (size_t i = 0; i < FFilas.size(); ++i) {
    SendMessageW(FLista, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L""));
    MostrarFila(static_cast<int>(i));
  }
  // Index -1 selects every row, so a destination button pressed straight away applies to the whole
  // list.
  SendMessageW(FLista, LB_SETSEL, TRUE, -1);
  Control(L"STATIC", L"A las elegidas:", SS_LEFT | SS_NOPREFIX, 8, 276, 80, 16, 0);
  const int ids[] = {kGuardar, kConservar, kBorrar};
  const TDestino destinos[] = {TDestino::Guardar, TDestino::Conservar, TDestino::Borrar};
  // The buttons start at x = 90, 170 and 250; each is 75 wide, which leaves gaps of 5.
  for (int i = 0; i < 3; ++i)
    Control(L"BUTTON", Widen(textos::NombreDestino(destinos[i])).c_str(),
            BS_PUSHBUTTON | WS_TABSTOP, 90 + 80 * i, 272, 75, 23, ids[i]);
  Control(L"BUTTON", L"Aceptar", BS_DEFPUSHBUTTON | WS_TABSTOP, 256, 304, 75, 25, IDOK);
  Control(L"BUTTON", L"Cancelar", BS_PUSHBUTTON | WS_TABSTOP, 337, 304, 75, 25, IDCANCEL);
  SetFocus(FLista);
}

void TformInterrumpidas::Asignar(TDestino destino) {
  const auto cuantas = static_cast<int>(SendMessageW(FLista, LB_GETCOUNT, 0, 0));
  for (int fila = 0; fila < cuantas; ++fila) {
    // LB_GETSEL gives 0 for an unselected row and -1 on error; both are skipped.
    if (SendMessageW(FLista, LB_GETSEL, static_cast<WPARAM>(fila), 0) <= 0) continue;
    FDestinos[static_cast<size_t>(fila)] = destino;
    MostrarFila(fila);
    // Replacing the row dropped its selection; it is set again so that another button can still
    // act on the same rows.
    SendMessageW(FLista, LB_SETSEL, TRUE, fila);
  }
}

// A list box has no message to change a row's text, so the row is deleted and inserted at the same
// index, and the scroll position is put back afterwards.
void TformInterrumpidas::MostrarFila(int fila) {
  const auto i = static_cast<size_t>(fila);
  const std::wstring texto = Widen(FFilas[i] + "  ->  " + textos::NombreDestino(FDestinos[i]));
  const LRESULT arriba = SendMessageW(FLista, LB_GETTOPINDEX, 0, 0);
  SendMessageW(FLista, LB_DELETESTRING, static_cast<WPARAM>(fila), 0);
  SendMessageW(FLista, LB_INSERTSTRING, static_cast<WPARAM>(fila),
               reinterpret_cast<LPARAM>(texto.c_str()));
  SendMessageW(FLista, LB_SETTOPINDEX, static_cast<WPARAM>(arriba), 0);
}

void TformInterrumpidas::Contestar(bool aceptada) {
  // The exchange leaves FRespuesta empty, so a second click or a late WM_CLOSE finds nothing to
  // call and returns.
  auto respuesta = std::exchange(FRespuesta, nullptr);
  if (!respuesta) return;
  Ocultar();
  Win32::InformarEstado(aceptada ? "interrumpidas aceptada" : "interrumpidas cancelada");
  Win32::ConErroresMostrados([&] { respuesta(aceptada ? FDestinos : std::vector<TDestino>{}); });
  // Runs last because the owner uses it to let go of this window.
  if (FAlCerrar) FAlCerrar();
}

LRESULT TformInterrumpidas::Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) {
  switch (mensaje) {
    case WM_CLOSE:
      Contestar(false);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Contestar(true);
          return 0;
        case IDCANCEL:
          Contestar(false);
          return 0;
        case kGuardar:
          Asignar(TDestino::Guardar);
          return 0;
        case kConservar:
          Asignar(TDestino::Conservar);
          return 0;
        case kBorrar:
          Asignar(TDestino::Borrar);
          return 0;
      }
      break;
  }
  return TVentana::Mensaje(mensaje, wParam, lParam);
}
