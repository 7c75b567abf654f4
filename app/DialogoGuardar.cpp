// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DialogoGuardar.h"

#include <unistd.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Qt's widget dialog has its name field; a platform's own dialog has none.
QString Tecleado(const QFileDialog& dialogo) {
  const auto* campo = dialogo.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return campo != nullptr ? campo->text() : QString();
}

QPushButton* BotonGuardar(const QFileDialog& dialogo) {
  const auto* botones = dialogo.findChild<QDialogButtonBox*>();
  return botones != nullptr ? botones->button(QDialogButtonBox::Save) : nullptr;
}

}  // namespace

QString TDialogoGuardar::NombreDemasiadoLargo() const {
  const QString texto = Tecleado(*this);
  if (acceptMode() != AcceptSave || texto.isEmpty()) return {};
  const QFileInfo ruta(QDir(directory().absolutePath()).absoluteFilePath(texto));
  const QByteArray carpeta = QFile::encodeName(ruta.absolutePath());
  // The folder's own limit, in bytes of the name as the system gets it.
  const long maximo = pathconf(carpeta.constData(), _PC_NAME_MAX);
  if (QFile::encodeName(ruta.fileName()).size() <= (maximo > 0 ? maximo : 255)) return {};
  return QDir::cleanPath(ruta.absoluteFilePath());
}

void TDialogoGuardar::HabilitarSiDemasiadoLargo() {
  QPushButton* boton = BotonGuardar(*this);
  if (boton != nullptr && !boton->isEnabled() && !NombreDemasiadoLargo().isEmpty())
    boton->setEnabled(true);
}

void TDialogoGuardar::accept() {
  FTecleado.clear();
  const QString texto = Tecleado(*this);
  const QString largo = NombreDemasiadoLargo();
  if (!largo.isEmpty()) {
    // Qt's dialog would refuse it without a word: the program says why.
    FTecleado = largo;
    QDialog::accept();
    return;
  }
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

void TDialogoGuardar::showEvent(QShowEvent* event) {
  // The button is made with the dialog's accept mode: watched once it is shown, after Qt's own
  // checks of each name typed.
  if (QPushButton* boton = BotonGuardar(*this); boton != nullptr && !FVigilado) {
    FVigilado = true;
    boton->installEventFilter(this);
    if (auto* campo = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      connect(campo, &QLineEdit::textChanged, this, [this] { HabilitarSiDemasiadoLargo(); });
  }
  QFileDialog::showEvent(event);
}

bool TDialogoGuardar::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() == QEvent::EnabledChange && objeto == BotonGuardar(*this))
    HabilitarSiDemasiadoLargo();
  return QFileDialog::eventFilter(objeto, evento);
}

QString NombreElegido(const QFileDialog& dialogo) {
  const auto* propio = dynamic_cast<const TDialogoGuardar*>(&dialogo);
  if (propio != nullptr && !propio->FTecleado.isEmpty()) return propio->FTecleado;
  const QStringList elegidos = dialogo.selectedFiles();
  return elegidos.isEmpty() ? QString() : elegidos.first();
}
