// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeView.h"

namespace flowtest {

void TFakeView::MostrarProgreso() {
  ProgresoVisible = true;
  ++VecesProgresoMostrado;
  // A recording opens with the time at zero and the bar empty.
  Nivel = 0;
  Milisegundos = 0;
}

void TFakeView::MostrarNivel(int32_t nivel, uint32_t milisegundos) {
  Nivel = nivel;
  Milisegundos = milisegundos;
  // Counts over the view's whole life: MostrarProgreso zeroes the level and the time but not this,
  // so it may already be above zero when a second recording opens.
  ++Niveles;
}

void TFakeView::MostrarGlobo(const std::string& titulo, const std::string& texto, int) {
  Globos.push_back(titulo + "|" + texto);
}

void TFakeView::MostrarFormatos(const std::vector<std::string>& formatos, int elegido) {
  Formatos = formatos;
  FormatoMostrado = elegido;
}

int TFakeView::Mensaje(const std::string& texto) {
  Mensajes.push_back(texto);
  // Numbers go up from 1 and are not reused, even after CerrarCajas, so an old number can't reach
  // a newer box. Mensajes keeps the first text, this map the current one.
  CajasAbiertas[++FUltimaCaja] = texto;
  return FUltimaCaja;
}

bool TFakeView::CambiarMensaje(int caja, const std::string& texto) {
  const auto abierta = CajasAbiertas.find(caja);
  if (abierta == CajasAbiertas.end()) return false;
  abierta->second = texto;
  return true;
}

void TFakeView::Preguntar(const std::string& texto, bool siPredeterminado,
                          std::function<void(TRespuesta)> respuesta) {
  Preguntas.push_back(texto);
  SiPredeterminado.push_back(siPredeterminado);
  if (FRespuestas.empty()) {
    FPreguntasAbiertas.push_back(std::move(respuesta));
    return;
  }
  // Taken off the queue before the callback runs: the callback may ask again at once, and that
  // question must get the next answer, not this one.
  const TRespuesta dada = FRespuestas.front();
  FRespuestas.pop_front();
  respuesta(dada);
}

void TFakeView::ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                               std::function<void(std::vector<TDestino>)> respuesta) {
  ListasTexto.push_back(texto);
  ListasFilas.push_back(filas);
  if (FDestinos.empty()) {
    FListasAbiertas.push_back(std::move(respuesta));
    return;
  }
  std::vector<TDestino> dados = std::move(FDestinos.front());
  FDestinos.pop_front();
  respuesta(std::move(dados));
}

void TFakeView::ContestarLista(const std::vector<TDestino>& destinos) {
  auto abierta = std::move(FListasAbiertas.front());
  FListasAbiertas.pop_front();
  abierta(destinos);
}

void TFakeView::PedirNombre(const TPeticionNombre& peticion,
                            std::function<void(bool, const std::string&)> respuesta) {
  Dialogos.push_back(peticion);
  if (FNombres.empty()) {
    FDialogosAbiertos.push_back(std::move(respuesta));
    return;
  }
  const std::string ruta = FNombres.front();
  FNombres.pop_front();
  // An empty path, as Cancelar queues it, reaches the flow as false.
  respuesta(!ruta.empty(), ruta);
}

// Needs an open question (see PreguntaAbierta), as front() on an empty deque is undefined.
// ContestarLista and ContestarDialogo need the same of their own queues.
void TFakeView::ContestarPregunta(TRespuesta respuesta) {
  auto abierta = std::move(FPreguntasAbiertas.front());
  FPreguntasAbiertas.pop_front();
  abierta(respuesta);
}

void TFakeView::ContestarDialogo(const std::string& ruta) {
  auto abierto = std::move(FDialogosAbiertos.front());
  FDialogosAbiertos.pop_front();
  abierto(!ruta.empty(), ruta);
}

bool TFakeView::EjecutarPendientes() {
  bool alguno = false;
  while (!FPasos.empty()) {
    // Moved out and popped before it runs, since a step may post others; those go to the back and
    // run in this same call.
    auto paso = std::move(FPasos.front());
    FPasos.pop_front();
    paso();
    alguno = true;
  }
  return alguno;
}

}  // namespace flowtest
