// SPDX-License-Identifier: GPL-3.0-or-later
// The window of the recordings that earlier runs left unsaved (TVista::ElegirDestinos): the
// flow's text, a list with one row per recording and the destination chosen for it (all rows
// selected at first, each to be saved), a button for each destination (given to the selected
// rows), "Aceptar" and "Cancelar". Escape and "Cancelar" keep everything.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/flow/Vista.h"
#include "app/win/Ventana.h"

class TformInterrumpidas : public Win32::TVentana {
 public:
  // `respuesta` gets one destination per row after "Aceptar", none after "Cancelar" or Escape;
  // `alCerrar` runs once the window has answered and is hidden, to let it go.
  TformInterrumpidas(const std::string& texto, const std::vector<std::string>& filas,
                     std::function<void(std::vector<TDestino>)> respuesta,
                     std::function<void()> alCerrar);

 protected:
  LRESULT Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) override;

 private:
  void Asignar(TDestino destino);
  void MostrarFila(int fila);
  void Contestar(bool aceptada);

  std::vector<std::string> FFilas;
  std::vector<TDestino> FDestinos;
  std::function<void(std::vector<TDestino>)> FRespuesta;
  std::function<void()> FAlCerrar;
  HWND FLista = nullptr;
};
