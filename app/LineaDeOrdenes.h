// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: --help and --version are answered before anything of the tray exists, so
// they work without a display and never start a second instance; anything else that is not one
// of Qt's own options is refused.
#pragma once

#include <QStringList>
#include <cstdio>
#include <optional>

// Looks at the arguments before the application object exists. With -h/--help or -v/--version
// it prints the answer on `salida` and returns the exit status (0); otherwise it returns nothing
// and the program starts.
std::optional<int> AtenderLineaDeOrdenes(int argc, char* argv[], std::FILE* salida = stdout);

// Called once the application object has taken Qt's own options out of the arguments: any
// argument left is one that the program does not know. Writes an error naming it on `errores`
// and returns the exit status (2); returns nothing when none is left.
std::optional<int> RechazarArgumentosSobrantes(const QStringList& argumentos,
                                               std::FILE* errores = stderr);
