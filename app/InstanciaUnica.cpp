// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanciaUnica.h"

#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/Cuadros.h"

namespace {

// Settles whether this start is the running instance, and passes a request for the balloon from a
// later start to the first. DeLaSesion picks the folder and the display key and builds the object,
// whose state then decides the path. In Primera a socket notifier drives Atender, which serves the
// socket and emits globoPedido; in Otra, CederALaPrimera calls PedirGlobo and turns the answer
// into an exit status. FInstancia is null when the folder could not be had.
constexpr size_t kLargoClave = 40;

QString Local(const std::string& texto) { return QString::fromLocal8Bit(texto.c_str()); }

}  // namespace

std::string ClaveDePantalla() {
  const char* pantalla = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as unset.
  if (pantalla == nullptr || *pantalla == '\0') pantalla = std::getenv("DISPLAY");
  std::string clave = pantalla != nullptr ? pantalla : "";
  for (char& letra : clave) {
    // The key becomes part of a file name, so a slash must not survive: "/run/user/1000/wayland-0"
    // gives "_run_user_1000_wayland-0".
    const bool valida = (letra >= 'a' && letra <= 'z') || (letra >= 'A' && letra <= 'Z') ||
                        (letra >= '0' && letra <= '9') || letra == '.' || letra == '-' ||
                        letra == ':' || letra == '_';
    if (!valida) letra = '_';
  }
  // Over 40 bytes, the decimal digits of a hash stand in for the key, at most 20 of them with a
  // 64-bit size_t.
  if (clave.size() > kLargoClave) clave = std::to_string(std::hash<std::string>{}(clave));
  return clave;
}

TInstanciaUnica::TInstanciaUnica(const std::string& directorio, const std::string& clave,
                                 QObject* padre)
    : QObject(padre),
      FInstancia(std::make_unique<tirsolet::platform::TSingleInstance>(
          directorio, clave.empty() ? "tirsolet" : "tirsolet-" + clave)) {
  using TState = tirsolet::platform::TSingleInstance::TState;
  switch (FInstancia->State()) {
    case TState::First:
      FEstado = TEstado::Primera;
      FAviso = new QSocketNotifier(FInstancia->Fd(), QSocketNotifier::Read, this);
      connect(FAviso, &QSocketNotifier::activated, this, &TInstanciaUnica::Atender);
      break;
    case TState::Other:
      FEstado = TEstado::Otra;
      break;
    case TState::Unguarded:
      FEstado = TEstado::SinGuardia;
      FError = Local(FInstancia->Error());
      break;
  }
}

// FEstado keeps its initial SinGuardia and no notifier is created.
TInstanciaUnica::TInstanciaUnica(const QString& error) : FError(error) {}

// The watcher goes before the descriptor it watches.
TInstanciaUnica::~TInstanciaUnica() { delete FAviso; }

std::unique_ptr<TInstanciaUnica> TInstanciaUnica::DeLaSesion() {
  std::string directorio;
  std::string aviso;
  QString error;
  try {
    directorio = tirsolet::platform::PrivateRuntimeFolder("tirsolet", &aviso);
  } catch (const tirsolet::platform::EPrivateFolderError& fallo) {
    error = Local(fallo.what());
  }
  // Printed whether or not the call threw, since `aviso` can be filled in either case.
  if (!aviso.empty()) std::fprintf(stderr, "Tirsolet: %s\n", aviso.c_str());
  std::unique_ptr<TInstanciaUnica> instancia(
      error.isEmpty() ? new TInstanciaUnica(directorio, ClaveDePantalla())
                      : new TInstanciaUnica(error));
  if (instancia->Estado() == TEstado::SinGuardia) {
    std::fprintf(stderr,
                 "Tirsolet: no se puede comprobar si ya está en marcha (%s); se inicia de todos "
                 "modos\n",
                 instancia->Error().toLocal8Bit().constData());
  }
  return instancia;
}

void TInstanciaUnica::Atender() {
  ConErroresMostrados([this] { FInstancia->Serve([this] { emit globoPedido(); }); });
}

bool TInstanciaUnica::PedirGlobo(int espera) {
  if (!FInstancia) return false;
  const bool contestada = FInstancia->AskRunningInstance(std::chrono::milliseconds(espera));
  // Success clears the text, so Error() never shows the failure of an earlier request.
  FError = contestada ? QString() : Local(FInstancia->Error());
  return contestada;
}

int TInstanciaUnica::CederALaPrimera() {
  // Blocks while it waits for the answer, up to PedirGlobo's default of 5000 ms.
  if (PedirGlobo()) {
    std::fprintf(stderr, "Tirsolet ya está en marcha: su icono está en la bandeja del sistema\n");
    return 0;
  }
  std::fprintf(stderr, "Tirsolet ya está en marcha, pero no responde (%s)\n",
               FError.toLocal8Bit().constData());
  return 1;
}
