// SPDX-License-Identifier: GPL-3.0-or-later
// What the program tells a test about itself: when the environment variable TIRSOLET_STATE_FILE
// names a file, each change of state that a test waits for (the icon added, a recording open,
// the places of the buttons it clicks, a saved file...) is appended to it as one line of UTF-8
// text. Without the variable nothing is written.
#pragma once

#include <windows.h>

#include <string>

namespace Win32 {

void InformarEstado(const std::string& linea);
// "<nombre> X Y": the centre of a control on the screen.
void InformarPosicion(const std::string& nombre, HWND control);

}  // namespace Win32
