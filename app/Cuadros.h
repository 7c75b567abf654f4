// SPDX-License-Identifier: GPL-3.0-or-later
// Every message box, question and file dialog of the program is shown through here. None blocks
// the tray or another window: they are opened (never run in an event loop of their own), and an
// answer comes back through a function, in the event loop, while `contexto` still lives. The
// boxes are titled "Tirsolet"; during a recording they stand beside the progress window
// (ColocarCaja). After the event loop has ended a box's text goes to stderr and nothing is shown.
//
// Tests give the answers beforehand: the next question takes the next answer given with
// EstablecerSiguienteRespuesta, the next file dialog the next name given with
// EstablecerSiguienteArchivo, at once and without being shown; with none given they are shown.
// While a TCuadrosVistos lives it keeps what every box said, and the plain boxes and the error
// boxes are kept there instead of shown (unless it asks for them to be shown as well).
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include "app/flow/Vista.h"

class QFileDialog;
class QObject;
class QWidget;

// The answer to a question is the flow's TRespuesta: Ninguna when the box was closed without one
// (Escape, its close button), which QMessageBox would take for its No.

// The program's plain box: the text, one OK button, kept above the windows that follow it (the
// save dialog after a failed recording, which would otherwise hide what it explains). Gives the
// box, which deletes itself when closed; null when none was shown.
QMessageBox* MostrarMensaje(const QString& texto);
// The box of an error that no handler dealt with: the same box.
QMessageBox* MostrarError(const QString& texto);
// A box that tells how things stand (the information icon), neither kept above other windows
// nor placed beside the progress window: it may stay open a long while.
QMessageBox* MostrarInformacion(const QString& texto);

struct TOpcionesPregunta {
  bool SiPredeterminado = true;
  // The window the question is about: it is modal to that window alone. Without one the question
  // blocks no window.
  QWidget* Ventana = nullptr;
};

// Asks a yes/no question.
void Preguntar(const QString& texto, const TOpcionesPregunta& opciones, const QObject* contexto,
               std::function<void(TRespuesta)> respuesta);

// Opens `dialogo`, modal to its own window only; `respuesta` gets whether it was accepted (the
// name chosen is the dialog's). A completion list of its name field goes with it.
void AbrirDialogoArchivo(QFileDialog* dialogo, const QObject* contexto,
                         std::function<void(bool aceptado)> respuesta);

// Shows the text of an error that no handler dealt with, in the error box.
void MostrarErrorAplicacion(const QString& texto);
void MostrarExcepcion(const std::exception& error);

// Runs a handler of a user's command, showing any error that leaves it. Qt's own code is not
// made to be unwound by exceptions: the handlers connected to Qt's signals catch their errors
// here, and the application's notify() only catches what slips through elsewhere.
template <class THandler>
void ConErroresMostrados(THandler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    MostrarExcepcion(error);
  }
}

// Called once the event loop has ended: from then on no window or message box is shown (no
// event would reach it); their texts are written to stderr instead.
void MarcarBucleTerminado();
bool BucleTerminado();

// ---- For tests ------------------------------------------------------------------------------

// The answer of the next question, given at once without showing it; answers given in a row
// serve the questions in turn.
void EstablecerSiguienteRespuesta(TRespuesta respuesta);
// The name the next file dialog is accepted with, at once and without showing it; an empty name
// cancels it. Names given in a row serve the dialogs in turn.
void EstablecerSiguienteArchivo(const QString& nombre);

// What the boxes said, while it lives; the answers not used are dropped when it goes.
class TCuadrosVistos {
 public:
  TCuadrosVistos();
  ~TCuadrosVistos();
  TCuadrosVistos(const TCuadrosVistos&) = delete;
  TCuadrosVistos& operator=(const TCuadrosVistos&) = delete;

  QStringList Mensajes;         // the plain boxes' texts, not shown
  QStringList Errores;          // the error boxes' texts, not shown
  QStringList Preguntas;        // every question's text, shown or answered beforehand
  int Dialogos = 0;             // file dialogs opened or answered beforehand
  bool MostrarTambien = false;  // the plain and error boxes are shown as well
  // The last question as it was built.
  QString TituloPregunta;
  QMessageBox::Icon IconoPregunta = QMessageBox::NoIcon;
  QMessageBox::StandardButtons BotonesPregunta;
  QMessageBox::StandardButton PredeterminadoPregunta = QMessageBox::NoButton;
  Qt::WindowModality ModalidadPregunta = Qt::NonModal;
};
