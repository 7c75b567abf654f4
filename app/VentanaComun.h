// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's windows have in common: a fixed client size, a caption that begins with a
// space, no title-bar buttons where the window manager honours the hints, the dialog font, and a
// place in the middle of the screen; and the place of the boxes, which never cover the progress
// window.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <initializer_list>

class QWidget;

// The dialog font: "MS Sans Serif" at 8 points (11 pixels high), or the nearest family installed.
QFont FuenteVentana();
// The menu font: "Tahoma" at 11 pixels, or the system's sans serif family.
QFont FuenteMenu();

// A picture of the program's resources, ":/iconos/<nombre>-<side>.png", in each of the given
// sides. Read by Qt's own PNG reader: no image plugin is loaded for them.
QIcon IconoDeRecursos(const char* nombre, std::initializer_list<int> lados);

// Applies the common settings to a top-level window.
void ConfigurarVentana(QWidget* ventana, const QString& titulo, int ancho, int alto);
// Escape closes the window, as it closes a dialog (never the progress window, whose way out is
// "Detener").
void CerrarConEscape(QWidget* ventana);
// Places the window in the middle of the screen it belongs to.
void CentrarEnPantalla(QWidget* ventana);

// Boxes never cover `ventana` (the progress window, whose buttons must stay within reach) while
// it is shown: ColocarCaja puts them beside it, and boxes already open move aside when it
// appears.
void ProtegerDeCajas(QWidget* ventana);
// Places a message or question box that has just been shown (or has changed its size): beside
// the protected window while that is shown (on the side where it fits, clear of the other boxes
// where it can be), else in the middle of the screen.
void ColocarCaja(QWidget* caja);
// Shows the window without modality, centred the first time, and brings it to the front.
void MostrarVentana(QWidget* ventana);
// Whether what the widget draws can be seen: it is visible, its window is not minimised, nor
// covered whole by other windows where the X server tells it (SeguirCobertura).
bool EnPantalla(const QWidget* widget);
