// SPDX-License-Identifier: GPL-3.0-or-later
// A view of the flow for its tests: it keeps what the flow showed, answers questions and save
// dialogs with what the test gave beforehand (or leaves them open for the test to answer), and
// runs the flow's later steps when the test pumps it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/flow/Vista.h"

namespace flowtest {

class TFakeView : public TVista {
 public:
  // ---- What the flow showed.
  bool ProgresoVisible = false;
  int VecesProgresoMostrado = 0;
  int32_t Nivel = 0;
  uint32_t Milisegundos = 0;
  int Niveles = 0;           // level events shown
  std::vector<bool> Pausas;  // every pause state shown, in turn
  bool EntradasHabilitadas = true;
  std::vector<std::string> Globos;  // title and text, one entry each
  bool OpcionesVisibles = false;
  int AcercaDeMostrado = 0;
  std::vector<std::string> Formatos;
  int FormatoMostrado = -1;
  bool InicioAutomatico = false;
  std::vector<std::string> Mensajes;  // every plain box's text as first shown
  std::vector<std::string> Errores;
  std::vector<std::string> Preguntas;
  std::vector<bool> SiPredeterminado;  // per question
  std::vector<TPeticionNombre> Dialogos;
  // The windows of interrupted recordings: their text and rows.
  std::vector<std::string> ListasTexto;
  std::vector<std::vector<std::string>> ListasFilas;
  int Terminado = 0;  // TerminarPrograma calls
  std::string RutaPrograma = "/usr/bin/tirsolet";

  // ---- Plain boxes: open until the test closes them.
  std::map<int, std::string> CajasAbiertas;
  void CerrarCajas() { CajasAbiertas.clear(); }

  // ---- Answers given beforehand, used in turn; with none left, a question or a dialog stays
  // open until the test answers it.
  void Responder(TRespuesta respuesta) { FRespuestas.push_back(respuesta); }
  // The next save dialog is accepted with `ruta`; an empty one cancels it.
  void Elegir(const std::string& ruta) { FNombres.push_back(ruta); }
  void Cancelar() { FNombres.emplace_back(); }
  // The next window of interrupted recordings is answered with these (none: closed without an
  // answer).
  void ElegirDestinos(std::vector<TDestino> destinos) { FDestinos.push_back(std::move(destinos)); }
  bool PreguntaAbierta() const { return !FPreguntasAbiertas.empty(); }
  bool ListaAbierta() const { return !FListasAbiertas.empty(); }
  void ContestarLista(const std::vector<TDestino>& destinos);
  bool DialogoAbierto() const { return !FDialogosAbiertos.empty(); }
  // Answers the oldest open one.
  void ContestarPregunta(TRespuesta respuesta);
  void ContestarDialogo(const std::string& ruta);  // empty: cancelled

  // Runs the later steps that are due (and those they post), as the event loop would.
  bool EjecutarPendientes();

  // ---- TVista
  void MostrarProgreso() override;
  void OcultarProgreso() override { ProgresoVisible = false; }
  void MostrarNivel(int32_t nivel, uint32_t milisegundos) override;
  void MostrarPausa(bool enPausa) override { Pausas.push_back(enPausa); }
  void HabilitarEntradas(bool habilitadas) override { EntradasHabilitadas = habilitadas; }
  void MostrarGlobo(const std::string& titulo, const std::string& texto, int) override;
  void MostrarOpciones() override { OpcionesVisibles = true; }
  void OcultarOpciones() override { OpcionesVisibles = false; }
  void MostrarAcercaDe() override { ++AcercaDeMostrado; }
  void MostrarFormatos(const std::vector<std::string>& formatos, int elegido) override;
  void MostrarFormato(int elegido) override { FormatoMostrado = elegido; }
  void MostrarInicioAutomatico(bool activado) override { InicioAutomatico = activado; }
  int Mensaje(const std::string& texto) override;
  bool CambiarMensaje(int caja, const std::string& texto) override;
  void MostrarError(const std::string& texto) override { Errores.push_back(texto); }
  void Preguntar(const std::string& texto, bool siPredeterminado,
                 std::function<void(TRespuesta)> respuesta) override;
  void ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                      std::function<void(std::vector<TDestino>)> respuesta) override;
  void PedirNombre(const TPeticionNombre& peticion,
                   std::function<void(bool, const std::string&)> respuesta) override;
  void MasTarde(std::function<void()> paso) override { FPasos.push_back(std::move(paso)); }
  void TerminarPrograma() override { ++Terminado; }
  std::string RutaDelPrograma() override { return RutaPrograma; }

 private:
  std::deque<TRespuesta> FRespuestas;
  std::deque<std::string> FNombres;
  std::deque<std::vector<TDestino>> FDestinos;
  std::deque<std::function<void(std::vector<TDestino>)>> FListasAbiertas;
  std::deque<std::function<void(TRespuesta)>> FPreguntasAbiertas;
  std::deque<std::function<void(bool, const std::string&)>> FDialogosAbiertos;
  std::deque<std::function<void()>> FPasos;
  int FUltimaCaja = 0;
};

}  // namespace flowtest
