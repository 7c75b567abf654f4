// SPDX-License-Identifier: GPL-3.0-or-later
// The regional decimal and time separators of a locale, handed to the text routines.
#pragma once

#include <QLocale>
#include <QString>

// The character that separates hours from minutes in the locale's short time format; ":" when
// the format has none.
QString SeparadorHora(const QLocale& locale);
// Sets the separators that the time and format texts use from `locale`.
void AplicarSeparadoresRegionales(const QLocale& locale);
