// SPDX-License-Identifier: GPL-3.0-or-later
// The program's flow, written once for every shell: recording (start, pause, continue, stop),
// the recorder's events and errors, the reports of lost audio, the save flow (the name, the
// extension added, the question before a file is replaced, the move, a cancelled or failed save),
// the offer of the recordings an earlier run left unsaved, exit while recording or while a save
// dialog is open, and the options (the format, start at login). No toolkit: it shows everything
// through a TVista (app/flow/Vista.h), and a shell calls the commands below from its widgets.
//
// Every command shows an error that leaves it in the view's error box (MostrarError), so a shell
// need not catch anything; so do the answers that come back through the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/flow/EstadoGuardado.h"
#include "app/flow/Vista.h"
#include "platform/WaitHandle.h"

class TObject;
class TStockAudioRecorder;

class TFlujo {
 public:
  // The flow shows everything through `vista`, which must outlive it. The recorder is made here,
  // on the calling thread, which must be the thread of the shell's event loop.
  explicit TFlujo(TVista& vista);
  ~TFlujo();
  TFlujo(const TFlujo&) = delete;
  TFlujo& operator=(const TFlujo&) = delete;

  // ---- Start-up.
  // Fills the format list, reads start at login and shows the start-up balloon.
  void Iniciar();
  // The start-up balloon (also when another start of the program asks for it).
  void MostrarGloboInicio();
  // After the start-up steps: every recording that an earlier run left unsaved (a crash, a power
  // cut, the session ended) is repaired and offered: one by a question, several together in one
  // window where each is saved, kept or deleted.
  void OfrecerGrabacionesInterrumpidas();

  // The program runs without its single-instance guard, for `motivo`: told once, in a box.
  void AvisarSinGuardia(const std::string& motivo);

  // ---- The tray: its icon and its menu.
  void DobleClic();  // a double click on the icon: starts a recording unless one is open
  void Grabar();     // "Comenzar a Grabar"
  void Opciones();   // "Algunas opciones"
  void AcercaDe();   // "Acerca de..."
  void Salir();      // "Salir de Tirsolet": an open recording is stopped and saved first

  // ---- The progress window's buttons.
  void AlternarPausa();  // "Pausar" or "Continuar"
  void Detener();        // "Detener": resumes if paused, stops, and asks where to save

  // ---- The options window.
  void FormatoElegido(int entrada);  // the user picked entry `entrada` (0 to 19) of the list
  void InicioAutomaticoElegido(bool activado);
  void AceptarOpciones();  // "Aceptar"

  // ---- The recorder's notifications, handled in the shell's event loop.
  // Readable (signalled on Windows) while notifications may be pending.
  tirsolet::platform::TWaitHandle AvisosPendientes() const;
  // Handles the notifications pending now, one at a time.
  void AtenderAvisos();

  // ---- The end of the program.
  // The program is ending (after Salir, once no dialog waits any more): its main window may
  // close.
  bool Saliendo() const { return FGuardado.Saliendo(); }
  // Once the shell's event loop has ended (through Salir or from outside: a signal, the end of
  // the session): an open recording is finished into its file; nothing is shown any more, and
  // where each unsaved recording is kept is written to standard error.
  void TerminarAlSalir();

  // ---- What the shells' tests look at.
  TStockAudioRecorder& Grabador() { return *FGrabador; }
  // The file of the current (or last) recording.
  const std::string& ArchivoTemporal() const { return FArchivoTemporal; }

 private:
  // What becomes of a recording whose save dialog is cancelled: deleted, kept for the next start,
  // or deleted only when the user says so (after a save that failed, the user meant to keep it).
  enum class TAlCancelar { Borrar, Conservar, Preguntar };
  // A recording kept in the folder of recordings: its file (a copy under a new name when another
  // file took its name), and where it is, as the user is told.
  struct TConservada {
    std::string Archivo;
    std::string Donde;
  };
  // A recording that an earlier run left unsaved, repaired: its file, length and start (seconds
  // since 1970, 0 when unknown).
  struct TInterrumpida {
    std::string Archivo;
    uint32_t Milisegundos = 0;
    int64_t Comienzo = 0;
  };
  using TPendientes = std::shared_ptr<std::vector<TInterrumpida>>;

  // Runs a step, showing an error that leaves it in the view's error box.
  void ConErrores(const std::function<void()>& paso);

  // The folder of recordings. One that cannot be used (another user's, a link) is said on
  // standard error too, beside the box of the error that this throws.
  static std::string CarpetaGrabaciones();
  void LlenarListaFormatos();
  void LeerInicioAutomatico();
  // Start at login as the check box asks; on failure the box shows what is really set.
  void AplicarInicioAutomatico(bool activado);

  void ComenzarGrabacion();
  void DetenerYGuardar();

  void GrabadorActivate(TObject* Sender);
  void GrabadorDeactivate(TObject* Sender);
  void GrabadorLevel(TObject* Sender, int32_t Level);
  void GrabadorError(TObject* Sender);
  void AvisarAudioPerdido();

  // The save dialog of `archivo`; it proposes `propuesto` (a full path) when given, else the name
  // chosen last.
  void GuardarGrabacion(const std::string& archivo, TAlCancelar alCancelar = TAlCancelar::Borrar,
                        std::function<void()> despues = {}, const std::string& propuesto = {});
  // The full path proposed for `grabacion`: its start as its name, in the folder of the last save
  // (else the user's sounds folder); empty when its start is unknown.
  std::string PropuestoPara(const TInterrumpida& grabacion) const;
  void DialogoGuardarContestado(const std::string& archivo, TAlCancelar alCancelar,
                                std::function<void()> despues, bool aceptado, std::string elegido);
  void ResolverGrabacion(const std::string& archivo, TAlCancelar alCancelar,
                         std::function<void()> despues, const std::string& destino);
  void ReintentarGuardado(const std::string& archivo, TAlCancelar alCancelar,
                          std::function<void()> despues, const std::string& error, int codigo);
  void PreguntarSiDescartar(const std::string& archivo, std::function<void()> despues);
  void GrabacionResuelta(const std::string& archivo, const std::function<void()>& despues);
  void BorrarDescartada(const std::string& archivo);
  std::string ConservarConNombre(const std::string& archivo);
  TConservada ConservarYDecirDonde(const std::string& archivo);
  std::string Conservada(const std::string& archivo);
  // `informe`: what could not be recovered, said in the same box (or empty).
  void OfrecerUna(const TInterrumpida& grabacion, const std::string& informe);
  void OfrecerVarias(const TPendientes& pendientes, const std::string& informe);
  void DestinosElegidos(const TPendientes& pendientes, const std::vector<TDestino>& destinos);
  void GuardarEnSerie(TPendientes pendientes);
  void TerminarPrograma();

  TVista& FVista;
  std::unique_ptr<TStockAudioRecorder> FGrabador;
  std::string FArchivoTemporal;
  TEstadoGuardado FGuardado;
  std::string FUltimoNombre;  // the name chosen last in the save dialog
  // The open box of lost audio (0: none) and its lines, one per stretch.
  int FCajaAudioPerdido = 0;
  std::vector<std::string> FAudioPerdido;
  uint32_t FAudioPerdidoMs = 0;  // in the box's stretches
};
