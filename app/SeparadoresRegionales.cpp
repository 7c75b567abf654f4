// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SeparadoresRegionales.h"

#include <QRegularExpression>

#include "wave/RegionalSettings.h"

QString SeparadorHora(const QLocale& locale) {
  const QString formato = locale.timeFormat(QLocale::ShortFormat);
  const qsizetype hora = formato.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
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
