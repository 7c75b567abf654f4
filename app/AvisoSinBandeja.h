// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the user when there is no system tray to show the icon in: one line on stderr at start,
// and, when no tray has appeared after a few seconds, a message box. The program goes on and its
// icon docks as soon as a tray appears; the box then closes by itself.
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

  // `disponible` tells whether the icon has a tray. Looks at once; without a tray, keeps looking
  // until one appears, and shows the box after `espera` ms.
  explicit TAvisoSinBandeja(std::function<bool()> disponible, int espera = kEsperaAviso,
                            QObject* padre = nullptr);
  ~TAvisoSinBandeja() override;

  // The message box while it is shown, else null.
  QMessageBox* Aviso() const { return FAviso; }
  // Whether the box is still to come: no tray yet, and its time not up.
  bool AvisoPendiente() const { return FPlazo.isActive(); }

 signals:
  void bandejaDisponible();

 private:
  void Mirar();

  std::function<bool()> FDisponible;
  QTimer FMirar;
  QTimer FPlazo;
  QPointer<QMessageBox> FAviso;
};
