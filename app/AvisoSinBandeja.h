// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the user when there is no system tray to show the icon in: one line on stderr at start,
// and, when no tray has appeared after a few seconds, a message box. The program goes on and its
// icon docks as soon as a tray appears; the box then closes by itself, once told (Revisar) that
// the icon was made.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class TAvisoSinBandeja : public QObject {
  Q_OBJECT
 public:
  static constexpr int kEsperaAviso = 5000;  // ms before the message box
  static const char* const kLinea;           // the line on stderr
  static const char* const kTextoAviso;      // the message box's text

  // `disponible` tells whether the icon has a tray. Looks at once; without a tray, shows the box
  // after `espera` ms unless Revisar() found one meanwhile.
  explicit TAvisoSinBandeja(std::function<bool()> disponible, int espera = kEsperaAviso,
                            QObject* padre = nullptr);
  ~TAvisoSinBandeja() override;

  // The message box while it is shown, else null.
  QMessageBox* Aviso() const { return FAviso; }
  // Whether the box is still to come: no tray yet, and its time not up.
  bool AvisoPendiente() const { return FPlazo.isActive(); }

  // Looks again: the icon may have a tray now (it was just made).
  void Revisar();

 signals:
  void bandejaDisponible();

 private:
  std::function<bool()> FDisponible;
  bool FEsperando = false;
  QTimer FPlazo;
  QPointer<QMessageBox> FAviso;
};
