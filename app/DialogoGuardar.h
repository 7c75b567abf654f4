// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog of a recording. Qt's own file dialog reads a typed name that holds double
// quotes as a list of names ("a" "b"), and would save under the quoted part alone, in the folder
// it shows; this one takes such a name exactly as it was typed.
#pragma once

#include <QFileDialog>
#include <QString>

class TDialogoGuardar : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override;

 private:
  friend QString NombreElegido(const QFileDialog& dialogo);
  QString FTecleado;  // the name typed with double quotes, as a full path; empty otherwise
};

// The name chosen in `dialogo`: the name typed with double quotes, exactly, in a TDialogoGuardar;
// else the dialog's first selected file (empty when there is none).
QString NombreElegido(const QFileDialog& dialogo);
