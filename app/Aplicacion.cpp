#include "app/Aplicacion.h"

#include <QLibraryInfo>
#include <QMessageBox>

#include "capture/WaveIO.h"

// The pictures are linked from a static library: their registration is asked for by name.
static void RegistrarRecursos() { Q_INIT_RESOURCE(tirsolet); }

namespace {

std::function<void(const QString&)>& Mostrador() {
  static std::function<void(const QString&)> mostrador;
  return mostrador;
}

}  // namespace

TAplicacion::TAplicacion(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Tirsolet"));
  setDesktopFileName(QStringLiteral("tirsolet"));
  // The program lives in the tray: closing a window or a message box never ends it.
  setQuitOnLastWindowClosed(false);
  RegistrarRecursos();
  // The program speaks Spanish: so do Qt's own dialogs and buttons.
  if (FTraduccionQt.load(QStringLiteral("qtbase_es"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(&FTraduccionQt);
  }
  SetApplicationExceptionHandler(
      [](TObject*, const std::exception& error) { MostrarExcepcion(error); });
}

TAplicacion::~TAplicacion() { SetApplicationExceptionHandler(nullptr); }

bool TAplicacion::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    MostrarExcepcion(error);
  } catch (...) {
    MostrarErrorAplicacion(QStringLiteral("Error desconocido"));
  }
  return false;
}

void MostrarErrorAplicacion(const QString& texto) {
  if (Mostrador()) {
    Mostrador()(texto);
    return;
  }
  MostrarMensajeSimple(nullptr, texto);
}

void MostrarExcepcion(const std::exception& error) {
  MostrarErrorAplicacion(QString::fromUtf8(error.what()));
}

void EstablecerMostradorErrores(std::function<void(const QString&)> mostrador) {
  Mostrador() = std::move(mostrador);
}

void MostrarMensajeSimple(QWidget* padre, const QString& texto) {
  QMessageBox caja(QMessageBox::NoIcon, QStringLiteral("Tirsolet"), texto, QMessageBox::Ok, padre);
  caja.exec();
}
