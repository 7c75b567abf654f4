// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BotonPredeterminado.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

// Makes the button answer both Return and the keypad's Enter through two window-wide shortcuts
// that the window owns; while the button is hidden or disabled, the keys do nothing.
void HacerBotonPredeterminado(QWidget* ventana, QPushButton* boton) {
  boton->setDefault(true);  // drawn as the default button
  for (const int tecla : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* atajo = new QShortcut(QKeySequence(tecla), ventana);
    atajo->setContext(Qt::WindowShortcut);
    QObject::connect(atajo, &QShortcut::activated, boton, [boton] {
      if (boton->isVisible() && boton->isEnabled()) boton->click();
    });
  }
}
