// SPDX-License-Identifier: GPL-3.0-or-later
// The default button of a window: Enter or Return anywhere in the window presses it.
#pragma once

class QPushButton;
class QWidget;

void HacerBotonPredeterminado(QWidget* ventana, QPushButton* boton);
