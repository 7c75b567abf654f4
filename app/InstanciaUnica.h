// SPDX-License-Identifier: GPL-3.0-or-later
// One Tirsolet per user and display. The running instance holds a lock file and listens on a
// local socket (platform/SingleInstance.h), both in a directory private to the user:
// $XDG_RUNTIME_DIR, else ${TMPDIR:-/tmp}/tirsolet-<uid>. A second start finds the lock taken,
// asks the running instance through the socket to show its balloon again, and ends.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "platform/SingleInstance.h"

class QSocketNotifier;

// The display the program runs on, as a file-name part: $WAYLAND_DISPLAY, else $DISPLAY.
std::string ClaveDePantalla();

class TInstanciaUnica : public QObject {
  Q_OBJECT
 public:
  enum class TEstado {
    Primera,     // this is the running instance: it holds the lock and listens
    Otra,        // another instance runs
    SinGuardia,  // the lock or the socket could not be set up (Error() says why)
  };

  // Sets up the instance in `directorio` for the display `clave`.
  TInstanciaUnica(const std::string& directorio, const std::string& clave,
                  QObject* padre = nullptr);
  ~TInstanciaUnica() override;

  // The instance of this user's session; it tells on stderr when it runs without the check.
  static std::unique_ptr<TInstanciaUnica> DeLaSesion();

  TEstado Estado() const { return FEstado; }
  const QString& Error() const { return FError; }
  std::string Socket() const { return FInstancia ? FInstancia->SocketPath() : std::string(); }

  // (Otra) Asks the running instance to show its balloon again, waiting at most `espera` ms for
  // it; false, with Error() set, when it did not answer.
  bool PedirGlobo(int espera = 5000);
  // (Otra) PedirGlobo, telling on stderr what happened; the program's exit status.
  int CederALaPrimera();

 signals:
  // Another start asked this instance to show its balloon.
  void globoPedido();

 private:
  explicit TInstanciaUnica(const QString& error);  // without the check, for this reason
  void Atender();

  std::unique_ptr<tirsolet::platform::TSingleInstance> FInstancia;
  TEstado FEstado = TEstado::SinGuardia;
  QString FError;
  QSocketNotifier* FAviso = nullptr;  // the instance's work, watched by the event loop
};
