// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window: the recorded time, a level bar and the buttons "Pausar", "Continuar" and
// "Detener" while a recording is open.
#pragma once

#include <QWidget>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class TMedidorNivel;

class TformProgreso : public QWidget {
  Q_OBJECT
 public:
  explicit TformProgreso(QWidget* parent = nullptr);

  QGroupBox* grupoProgreso = nullptr;
  QLabel* lbPosicion = nullptr;
  QPushButton* btnDetener = nullptr;
  QPushButton* btnContinuar = nullptr;
  TMedidorNivel* simNivel = nullptr;
  QPushButton* btnPausar = nullptr;

  void btnPausarClick();
  void btnContinuarClick();
  void btnDetenerClick();

  // Shows `texto` in the position label, which sizes itself to it (up to 129 pixels).
  void MostrarPosicion(const QString& texto);

 protected:
  // The window has no close button; a window manager's close command leaves it open, since
  // "Detener" is the way out of a recording.
  void closeEvent(QCloseEvent* event) override;

 private:
  void AlternarPausa();
};

extern TformProgreso* formProgreso;
