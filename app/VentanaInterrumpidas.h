// SPDX-License-Identifier: GPL-3.0-or-later
// The window of the recordings that earlier runs left unsaved (TVista::ElegirDestinos): the
// flow's text, a list with one row per recording and the destination chosen for it, a button for
// each destination (given to the selected rows), "Aceptar" and "Cancelar". It blocks no other
// window, and deletes itself when closed.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/flow/Vista.h"

class QListWidget;
class QPushButton;

class TVentanaInterrumpidas : public QDialog {
 public:
  // `respuesta` gets one destination per row after "Aceptar"; none after anything else that
  // closes the window (Escape, "Cancelar", its close button).
  TVentanaInterrumpidas(const std::string& texto, const std::vector<std::string>& filas,
                        std::function<void(std::vector<TDestino>)> respuesta);

  // ---- What the tests look at and press.
  QListWidget* Lista() const { return FLista; }
  QPushButton* Boton(TDestino destino) const;
  QPushButton* Aceptar() const { return FAceptar; }

  void done(int resultado) override;

 private:
  void Asignar(TDestino destino);
  void MostrarFila(int fila);

  std::vector<std::string> FFilas;
  std::vector<TDestino> FDestinos;
  std::function<void(std::vector<TDestino>)> FRespuesta;
  QListWidget* FLista = nullptr;
  QPushButton* FBotones[3] = {};
  QPushButton* FAceptar = nullptr;
};
