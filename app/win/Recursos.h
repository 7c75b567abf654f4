// SPDX-License-Identifier: GPL-3.0-or-later
// Identifiers of the Windows program's resources (tirsolet.rc) and of its windows' controls.
#pragma once

#define IDI_TIRSOLET 1
// The menu pictures, list indexes 0 to 3 (options, recording, exit, about), and the glyph of the
// options window's "Aceptar".
#define IDB_OPCIONES 101
#define IDB_GRABAR 102
#define IDB_SALIR 103
#define IDB_ACERCADE 104
#define IDB_ACEPTAR 105
