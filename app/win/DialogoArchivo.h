// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog dlgGuardar, the shell's own (IFileSaveDialog), as the program's flow asks for it
// (app/flow/Vista.h): its caption, one file type, the extension added to a name typed without
// one, and the folder or the full name it proposes. It asks no question before a file is
// replaced: the flow does, about the exact final name.
#pragma once

#include <windows.h>

#include <string>

#include "app/flow/Vista.h"

namespace Win32 {

// Shows the dialog (modal to `dueno`; the message loop goes on) and gives the chosen full path
// (UTF-8), or an empty text when the user cancelled. Throws std::runtime_error when the dialog
// cannot be shown.
std::string PedirNombreParaGuardar(HWND dueno, const TPeticionNombre& peticion);

}  // namespace Win32
