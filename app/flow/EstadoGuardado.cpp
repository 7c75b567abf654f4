// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/flow/EstadoGuardado.h"

#include <utility>

// Keeps lock descriptors by file name and decides when the program may exit, which waits while
// save dialogs are unanswered.
void TEstadoGuardado::Bloquear(const std::string& archivo,
                               tirsolet::platform::TFileDescriptor bloqueo) {
  FBloqueos[archivo] = std::move(bloqueo);
}

void TEstadoGuardado::Soltar(const std::string& archivo) { FBloqueos.erase(archivo); }

int TEstadoGuardado::Descriptor(const std::string& archivo) const {
  const auto bloqueo = FBloqueos.find(archivo);
  return bloqueo == FBloqueos.end() ? -1 : bloqueo->second.Get();
}

std::string TEstadoGuardado::Cerrada() {
  // The name is cleared even during our own stop, so a later call cannot offer the same recording
  // again.
  std::string archivo = std::exchange(FArchivoAbierto, std::string());
  if (FDeteniendo) return {};
  return archivo;
}

void TEstadoGuardado::Contestada(const std::string& archivo) {
  std::erase(FEsperandoRespuesta, archivo);
}

std::string TEstadoGuardado::TomarAviso() { return std::exchange(FAvisoAlGuardar, std::string()); }

bool TEstadoGuardado::PedirSalida() {
  if (!FEsperandoRespuesta.empty()) {
    FSalirPendiente = true;
    return false;
  }
  FSaliendo = true;
  return true;
}

bool TEstadoGuardado::SalirSiListo() {
  // FSaliendo makes this true only once, since FSalirPendiente stays set. The caller must have
  // called Contestada for the answered file first.
  if (!FSalirPendiente || !FEsperandoRespuesta.empty() || FSaliendo) return false;
  FSaliendo = true;
  return true;
}
