// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog dlgGuardar, the shell's own (IFileSaveDialog): title " Eliga dónde quiere
// guardar el archivo de sonido", one filter "Archivos de sonido (*.wav)", ".wav" added to a name
// typed without extension, and the overwrite question about that exact final name.
#pragma once

#include <windows.h>

#include <string>

namespace Win32 {

// Asks for a name, starting in `carpeta` with the name `nombre` offered (either may be empty).
// Gives the chosen full path (UTF-8), or an empty text when the user cancelled. Throws
// std::runtime_error when the dialog cannot be shown.
std::string PedirNombreParaGuardar(HWND dueno, const std::string& carpeta,
                                   const std::string& nombre);

}  // namespace Win32
