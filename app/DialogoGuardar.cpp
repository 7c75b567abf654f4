// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DialogoGuardar.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

void TDialogoGuardar::accept() {
  FTecleado.clear();
  // Qt's widget dialog has its name field; a platform's own dialog answers with the name itself.
  const auto* campo = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString texto = campo != nullptr ? campo->text() : QString();
  if (acceptMode() != AcceptSave || !texto.contains(QLatin1Char('"'))) {
    QFileDialog::accept();
    return;
  }
  const QString ruta = QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(texto));
  if (QFileInfo(ruta).isDir()) {
    // A folder, as the dialog does with any other name: it opens.
    setDirectory(ruta);
    return;
  }
  FTecleado = ruta;
  QDialog::accept();
}

QString NombreElegido(const QFileDialog& dialogo) {
  const auto* propio = dynamic_cast<const TDialogoGuardar*>(&dialogo);
  if (propio != nullptr && !propio->FTecleado.isEmpty()) return propio->FTecleado;
  const QStringList elegidos = dialogo.selectedFiles();
  return elegidos.isEmpty() ? QString() : elegidos.first();
}
