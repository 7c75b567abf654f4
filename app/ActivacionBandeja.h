// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon's clicks as the program sees them: a double click with the left or the middle
// button, whichever tray host reports the presses (see DobleClic.h).
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "app/flow/DobleClic.h"

class TActivacionBandeja : public QObject {
  Q_OBJECT
 public:
  explicit TActivacionBandeja(QObject* padre = nullptr);
  ~TActivacionBandeja() override;

  // Takes an activation of the tray icon (a QSystemTrayIcon::ActivationReason); emits
  // dobleClic() when it completes a double click.
  void Activacion(int razon);
  // The kind of tray host whose activations come next.
  void SetAnfitrion(TDobleClic::TAnfitrion anfitrion) { FDobleClic.SetAnfitrion(anfitrion); }

 signals:
  void dobleClic();

 protected:
  // The second press of a middle double click on an XEmbed tray: Qt delivers it to the icon's
  // window as a double-click event and reports nothing for it.
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  void Pulsar(TDobleClic::TBoton boton, TDobleClic::TPulsacion pulsacion);

  QElapsedTimer FReloj;
  TDobleClic FDobleClic;
};
