// SPDX-License-Identifier: GPL-3.0-or-later
// Where saving and exiting stand: the recordings of this run that the program holds locked, the
// recording that is open, the ones whose save dialog waits for an answer, a notice to show with
// the next dialog, and the way out of the program (at once, or once the last open dialog is
// answered).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

class TEstadoGuardado {
 public:
  // ---- Locks: held on a recording until it is saved or discarded.
  void Bloquear(const std::string& archivo, tirsolet::platform::TFileDescriptor bloqueo);
  void Soltar(const std::string& archivo);
  bool Bloqueado(const std::string& archivo) const { return FBloqueos.count(archivo) != 0; }
  // The descriptor held on `archivo` (the recording itself, whatever became of its name), or -1.
  int Descriptor(const std::string& archivo) const;

  // ---- The recording between the recorder's activation and deactivation.
  void Abierta(const std::string& archivo) { FArchivoAbierto = archivo; }
  // Our own stop of the recorder is running: its deactivation is not a recording that ended
  // by itself.
  void ComenzarDetencion() { FDeteniendo = true; }
  void TerminarDetencion() { FDeteniendo = false; }
  bool Deteniendo() const { return FDeteniendo; }
  // The recording closed: returns its file when it closed by itself (the device failed, the
  // disk filled), so that it is offered for saving all the same; empty after our own stop.
  std::string Cerrada();

  // ---- Save dialogs.
  // A dialog asks about `archivo`, until it is Contestada.
  void EsperarRespuesta(const std::string& archivo) { FEsperandoRespuesta.push_back(archivo); }
  void Contestada(const std::string& archivo);
  const std::vector<std::string>& EsperandoRespuesta() const { return FEsperandoRespuesta; }

  // A notice shown above the next save dialog (only the latest is kept); Tomar gives it once.
  void AvisarAlGuardar(const std::string& aviso) { FAvisoAlGuardar = aviso; }
  std::string TomarAviso();

  // ---- Exit.
  // The exit command: true when the program ends now; false when a save dialog is still open,
  // and the program ends once the last one is answered (SalirSiListo).
  bool PedirSalida();
  // After an answer: true (once) when an exit is pending and no dialog waits any more.
  bool SalirSiListo();
  // The program is ending: its main window may close.
  void Terminar() { FSaliendo = true; }
  bool Saliendo() const { return FSaliendo; }

 private:
  std::map<std::string, tirsolet::platform::TFileDescriptor> FBloqueos;
  std::string FArchivoAbierto;
  std::vector<std::string> FEsperandoRespuesta;
  std::string FAvisoAlGuardar;
  bool FDeteniendo = false;
  bool FSalirPendiente = false;
  bool FSaliendo = false;
};
