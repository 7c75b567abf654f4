// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog of a recording. Qt's own file dialog reads a typed name that holds double
// quotes as a list of names ("a" "b"), and would save under the quoted part alone, in the folder
// it shows; this one takes such a name exactly as it was typed. A name longer than its folder
// takes greys out Qt's Save button with no word why: here the button stays usable and the name
// goes to the program, whose failed save says why in words and brings the dialog back.
#pragma once

#include <QFileDialog>
#include <QString>

class TDialogoGuardar : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  // The full path typed in the name field, when its name is longer than its folder takes.
  QString NombreDemasiadoLargo() const;
  // Qt greys out its Save button for such a name: it is made usable again.
  void HabilitarSiDemasiadoLargo();

  friend QString NombreElegido(const QFileDialog& dialogo);
  bool FVigilado = false;  // the Save button and the name field are watched
  QString FTecleado;  // the name typed with double quotes, or too long, as a full path; else empty
};

// The name chosen in `dialogo`: the name typed with double quotes, exactly, in a TDialogoGuardar;
// else the dialog's first selected file (empty when there is none).
QString NombreElegido(const QFileDialog& dialogo);
