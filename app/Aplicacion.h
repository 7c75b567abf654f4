// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: the one place where an exception that leaves an event handler, or the
// handling of a device notification, is caught and shown to the user in a message box titled
// "Tirsolet"; the program then goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <exception>

class TAplicacion : public QApplication {
  Q_OBJECT
 public:
  TAplicacion(int& argc, char** argv);
  ~TAplicacion() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C) end the event loop in order instead of killing
  // the process, so that an open recording is finished into its file.
  void TerminarConSenales();
  // True once a signal has asked the program to end: a dialog that closes now was not answered
  // by the user.
  static bool Terminando();
  // Called once the event loop has ended: from then on no window or message box is shown (no
  // event would reach it); errors are written to stderr instead.
  static void MarcarBucleTerminado();
  static bool BucleTerminado();

 private:
  QTranslator FTraduccionQt;
};

// Shows the text of an error that no handler dealt with, in the error box (app/Cuadros.h).
void MostrarErrorAplicacion(const QString& texto);
void MostrarExcepcion(const std::exception& error);

// Runs a handler of a user's command, showing any error that leaves it. Qt's own code is not
// made to be unwound by exceptions: the handlers connected to Qt's signals catch their errors
// here, and notify() only catches what slips through elsewhere.
template <class THandler>
void ConErroresMostrados(THandler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    MostrarExcepcion(error);
  }
}
