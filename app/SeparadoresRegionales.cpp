// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SeparadoresRegionales.h"

#include "wave/RegionalSettings.h"

QString SeparadorHora(const QLocale& locale) {
  const QString formato = locale.timeFormat(QLocale::ShortFormat);
  // A plain search: this runs at every start, and a regular expression would load and compile
  // the expression engine for one letter.
  qsizetype hora = -1;
  for (qsizetype i = 0; i < formato.size() && hora < 0; ++i) {
    if (formato.at(i) == QLatin1Char('H') || formato.at(i) == QLatin1Char('h')) hora = i;
  }
  if (hora < 0) return QStringLiteral(":");
  for (qsizetype i = hora + 1; i < formato.size(); ++i) {
    const QChar c = formato.at(i);
    if (c == QLatin1Char('H') || c == QLatin1Char('h')) continue;
    if (c == QLatin1Char('m')) break;
    if (!c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\'')) return QString(c);
  }
  return QStringLiteral(":");
}

void AplicarSeparadoresRegionales(const QLocale& locale) {
  QString decimal = locale.decimalPoint();
  if (decimal.isEmpty()) decimal = QStringLiteral(".");
  SetRegionalSeparators(decimal.toStdString(), SeparadorHora(locale).toStdString());
}
