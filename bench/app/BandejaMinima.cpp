// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the idle benchmark: a Qt program that only shows an icon in the tray; with
// --globo it also shows a start-up balloon like the application's.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char* argv[]) {
  QApplication aplicacion(argc, argv);
  aplicacion.setQuitOnLastWindowClosed(false);
  QPixmap imagen(22, 22);
  imagen.fill(Qt::red);
  QSystemTrayIcon icono{QIcon(imagen)};
  icono.show();
  if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("--globo")) {
    icono.showMessage(QStringLiteral("Tirsolet"),
                      QStringLiteral("Para comenzar a grabar puede hacer\ndoble clic en el icono"),
                      QSystemTrayIcon::Information, 6000);
  }
  return QApplication::exec();
}
