// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window: the recorded time, a level bar and the buttons "Pausar", "Continuar" and
// "Detener" while a recording is open. It knows nothing of the recorder: its buttons swap
// themselves and ask for a pause, a resume or a stop through signals, which the main window
// hands to the program's flow. A level event repaints only the glyphs of the time and the segments
// of the bar that changed, from glyphs and a group box picture kept for it, and nothing while the
// window is hidden, minimised or covered whole by other windows.
#pragma once

#include <QWidget>
#include <cstdint>

class QCloseEvent;
class QGroupBox;
class QPushButton;
class TEtiquetaPosicion;
class TMedidorNivel;

class TformProgreso : public QWidget {
  Q_OBJECT
 public:
  explicit TformProgreso(QWidget* parent = nullptr);

  QGroupBox* grupoProgreso = nullptr;
  TEtiquetaPosicion* lbPosicion = nullptr;
  QPushButton* btnDetener = nullptr;
  QPushButton* btnContinuar = nullptr;
  TMedidorNivel* simNivel = nullptr;
  QPushButton* btnPausar = nullptr;

  void btnPausarClick();
  void btnContinuarClick();
  void btnDetenerClick();

  // What a level event shows: `nivel` on the level bar and the recorded time in the position
  // label, "Posicion: " + the time + " segs.".
  void MostrarNivel(int32_t nivel, uint32_t milisegundos);
  // Shows `texto` in the position label, which sizes itself to it (up to 129 pixels); the same
  // text again repaints nothing.
  void MostrarPosicion(const QString& texto);
  // "Pausar" visible and "Continuar" hidden, as when a recording opens.
  void MostrarPausar();
  // "Continuar" visible and "Pausar" hidden, as while a recording is paused.
  void MostrarContinuar();

 signals:
  // "Pausar" or "Continuar": the pause is to be inverted, if a recording is open.
  void pausaAlternada();
  // "Detener": the recording is to resume if paused, then stop and be saved.
  void detencionPedida();

 protected:
  // The window has no close button; a window manager's close command leaves it open, since
  // "Detener" is the way out of a recording.
  void closeEvent(QCloseEvent* event) override;
  // Back from minimised: the label and the bar show what changed meanwhile.
  void changeEvent(QEvent* event) override;

 private:
  // The label and the bar show what changed while the window could not be seen.
  void PonerAlDia();
};

extern TformProgreso* formProgreso;
