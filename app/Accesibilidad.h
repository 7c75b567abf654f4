// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader learns of the program's own widgets (AT-SPI on Linux, through Qt's
// accessibility): each window a frame or a dialog named by its title, the level meter a level bar
// with its value and range, the position label a label whose text is read, the about box's links
// links that can be pressed, and a window's spoken status.
//
// A status is announced the way AT-SPI clients present a notification: an object of the role
// "notification", named by the status, that starts showing (object:state-changed:showing). A
// screen reader speaks it whichever control has the focus; a name change alone is spoken only
// for the control with the focus.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Installs the program's accessible interfaces with Qt; once, before the first window.
void InstalarAccesibilidad();

// A spoken status of a window: an accessible child of `ventana`, with no picture of its own.
class TAvisoAccesible : public QObject {
  Q_OBJECT
 public:
  explicit TAvisoAccesible(QWidget* ventana);

  // Announces `texto`, the same text again included.
  void Anunciar(const QString& texto);
  QString Texto() const { return FTexto; }
  // Whether it shows: an announcement was made and its window is visible.
  bool Visible() const;

 signals:
  // The status was said: what a screen reader was told, once the event at hand was handled.
  void anunciado(const QString& texto);

 private:
  QString FTexto;
  bool FPendiente = false;  // an announcement waits for the event at hand to end
};
