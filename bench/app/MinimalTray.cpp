// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the idle and start-up benchmarks: the least a Qt program needs to do what the
// tray application shows at rest: an icon in the tray with the same four-entry menu (three
// entries, a separator, the exit), each entry with a 16-pixel picture. With --balloon it also shows
// a start-up balloon like the application's.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

QIcon Picture(Qt::GlobalColor color, int side) {
  QPixmap picture(side, side);
  picture.fill(color);
  return QIcon(picture);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  QMenu menu;
  menu.addAction(Picture(Qt::blue, 16), QStringLiteral("Algunas opciones"));
  menu.addAction(Picture(Qt::red, 16), QStringLiteral("Comenzar a Grabar"));
  menu.addAction(Picture(Qt::green, 16), QStringLiteral("Acerca de..."));
  menu.addSeparator();
  QObject::connect(menu.addAction(Picture(Qt::gray, 16), QStringLiteral("Salir de Tirsolet")),
                   &QAction::triggered, &application, &QCoreApplication::quit);
  QSystemTrayIcon icon{Picture(Qt::red, 22)};
  icon.setContextMenu(&menu);
  icon.show();
  if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("--balloon")) {
    icon.showMessage(QStringLiteral("Tirsolet"),
                     QStringLiteral("Para comenzar a grabar puede hacer\ndoble clic en el icono"),
                     QSystemTrayIcon::Information, 6000);
  }
  return QApplication::exec();
}
