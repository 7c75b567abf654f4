// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: the one place where an exception that leaves an event handler is caught
// and shown to the user in a message box titled "Tirsolet" (app/Cuadros.h); the program then goes
// on.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

class TAplicacion : public QApplication {
  Q_OBJECT
 public:
  TAplicacion(int& argc, char** argv);
  ~TAplicacion() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C) end the event loop in order instead of killing
  // the process, so that an open recording is finished into its file.
  void TerminarConSenales();

 private:
  QTranslator FTraduccionQt;
};
