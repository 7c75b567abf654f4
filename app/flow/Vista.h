// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's flow (app/flow/Flujo.h) asks of a shell: the windows, boxes and dialogs it
// shows, and the few services of its event loop. Each shell (the Qt one on Linux, the Win32 one
// on Windows, the tests' fake) implements it; the flow never knows which one it talks to.
//
// Texts are UTF-8 and paths are UTF-8 as well, whatever the system. Nothing here blocks: a box
// or a dialog is opened and the call returns at once; its answer comes later, from the shell's
// event loop, through the function given with the call (never from inside the call itself, unless
// the answer was known beforehand, as a test's fake gives it). Boxes stand beside the progress
// window while a recording is open, and block neither the tray nor another window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The answer to a question: Ninguna when the box was closed without one (Escape, its close
// button).
enum class TRespuesta { Si, No, Ninguna };

// What becomes of a recording that an earlier run left unsaved.
enum class TDestino { Guardar, Conservar, Borrar };

// The save dialog the flow asks for.
struct TPeticionNombre {
  std::string Titulo;     // the dialog's caption
  std::string Filtro;     // the description of the one file type offered
  std::string Patron;     // its pattern ("*.wav")
  std::string Extension;  // the extension added to a name typed without one ("wav")
  std::string Carpeta;    // the folder it opens in when no name is proposed
  std::string Propuesto;  // the full path it proposes (its folder and name); may be empty
};

class TVista {
 public:
  virtual ~TVista() = default;

  // ---- The progress window.
  // Shown when a recording opens, hidden when it closes.
  virtual void MostrarProgreso() = 0;
  virtual void OcultarProgreso() = 0;
  // A level event: `nivel` (0 to 100) on the level bar, `milisegundos` recorded as the time.
  virtual void MostrarNivel(int32_t nivel, uint32_t milisegundos) = 0;
  // The pause state its buttons show: "Continuar" when paused, else "Pausar".
  virtual void MostrarPausa(bool enPausa) = 0;

  // ---- The tray.
  // The menu entries "Algunas opciones", "Comenzar a Grabar" and "Acerca de..." are enabled
  // (no recording open) or not; "Salir de Tirsolet" always is.
  virtual void HabilitarEntradas(bool habilitadas) = 0;
  // The tray icon's balloon, for `milisegundos`; "\r" breaks the text's lines.
  virtual void MostrarGlobo(const std::string& titulo, const std::string& texto,
                            int milisegundos) = 0;

  // ---- The options window and the about box.
  virtual void MostrarOpciones() = 0;
  virtual void OcultarOpciones() = 0;
  virtual void MostrarAcercaDe() = 0;
  // The format list's entries and the one selected (index into them); selecting by program is
  // no choice of the user's, and is not told back to the flow.
  virtual void MostrarFormatos(const std::vector<std::string>& formatos, int elegido) = 0;
  virtual void MostrarFormato(int elegido) = 0;
  // The check box of start at login, checked or not (not told back either).
  virtual void MostrarInicioAutomatico(bool activado) = 0;

  // ---- Boxes and dialogs, titled "Tirsolet".
  // A plain box with one OK button. Gives a number for CambiarMensaje, or 0 when no box was
  // shown (it went to standard error once the program is ending, or a test kept it).
  virtual int Mensaje(const std::string& texto) = 0;
  // Puts `texto` in the plain box `caja`; false (nothing shown) when that box is closed by now.
  virtual bool CambiarMensaje(int caja, const std::string& texto) = 0;
  // The box of an error that no step dealt with.
  virtual void MostrarError(const std::string& texto) = 0;
  // A yes/no question; `siPredeterminado` says which button is the default one.
  virtual void Preguntar(const std::string& texto, bool siPredeterminado,
                         std::function<void(TRespuesta)> respuesta) = 0;
  // The window of the recordings that earlier runs left unsaved: `texto` above a list of `filas`
  // (each one's length and when it was recorded), all selected at first, each with its
  // destination, Guardar at first, shown beside it (textos::NombreDestino); a button for each
  // destination gives it to the selected rows. "Aceptar" gives `respuesta` one destination per
  // row, in their order; closing the window otherwise (Escape, "Cancelar", its close button) gives
  // it none, which keeps them all.
  virtual void ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                              std::function<void(std::vector<TDestino>)> respuesta) = 0;
  // The save dialog. `respuesta` gets whether it was accepted and the full path chosen, as the
  // dialog gave it (the flow adds the extension and asks before replacing a file).
  virtual void PedirNombre(
      const TPeticionNombre& peticion,
      std::function<void(bool aceptado, const std::string& elegido)> respuesta) = 0;

  // ---- The event loop.
  // Runs `paso` from the event loop, once the current event has been handled.
  virtual void MasTarde(std::function<void()> paso) = 0;
  // Ends the event loop with exit code 0 (the main window may close now).
  virtual void TerminarPrograma() = 0;
  // The running program's absolute path, which start at login runs.
  virtual std::string RutaDelPrograma() = 0;
};
