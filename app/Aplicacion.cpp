// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Aplicacion.h"

#include <signal.h>

#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QThreadPool>
#include <cstdio>
#include <memory>

#include "app/Accesibilidad.h"
#include "app/Cuadros.h"
#include "app/VentanaComun.h"
#include "platform/SignalPipe.h"

// The pictures are linked from a static library: their registration is asked for by name.
static void RegistrarRecursos() { Q_INIT_RESOURCE(tirsolet); }

namespace {

std::unique_ptr<tirsolet::platform::TSignalPipe> gTuboSenales;
QSocketNotifier* gAvisoSenales = nullptr;

// How long an idle thread of Qt's painter stays for the next large fill, in milliseconds.
constexpr int kEsperaHilosPintura = 2000;

}  // namespace

// What Qt reads from the environment as its platform starts, set before the application object
// is made (an argument of its base class). The windows' pictures go to the X server in the
// requests themselves, not through shared memory, for which Qt waits on a round trip to the
// server before each paint: the progress window repaints a few glyphs a second, and the round
// trip cost it about a fifth of each repaint, and a wake-up of the main thread and of Qt's X
// reader thread. A value the user set stands.
static int& PrepararEntornoQt(int& argc) {
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  return argc;
}

TAplicacion::TAplicacion(int& argc, char** argv) : QApplication(PrepararEntornoQt(argc), argv) {
  setApplicationName(QStringLiteral("Tirsolet"));
  setDesktopFileName(QStringLiteral("tirsolet"));
  // The program lives in the tray: closing a window or a message box never ends it.
  setQuitOnLastWindowClosed(false);
  RegistrarRecursos();
  // Before the first window: a screen reader meets the program's own widgets as what they are.
  InstalarAccesibilidad();
  // Every window carries the program's icon in its title bar and in the task manager, which
  // finds the desktop entry by the name above.
  setWindowIcon(IconoDeRecursos("tirsolet", {16, 32, 48}));
  // The program speaks Spanish: so do Qt's own dialogs and buttons.
  if (FTraduccionQt.load(QStringLiteral("qtbase_es"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(&FTraduccionQt);
  }
  // A file size limit makes a write fail, as a full disk does: the recording is kept.
  tirsolet::platform::FailWritesPastFileSizeLimit();
  // Qt's painter hands the fills of large areas (a file dialog, the options window) to threads
  // of the global pool, which would stay 30 s after their last use: they go soon after, and the
  // program is idle again once such a window has gone.
  QThreadPool::globalInstance()->setExpiryTimeout(kEsperaHilosPintura);
}

TAplicacion::~TAplicacion() {
  // The watcher goes before the pipe it watches; the signals then take their usual action again.
  delete gAvisoSenales;
  gAvisoSenales = nullptr;
  gTuboSenales.reset();
}

void TAplicacion::TerminarConSenales() {
  try {
    gTuboSenales = std::make_unique<tirsolet::platform::TSignalPipe>(
        std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP});
  } catch (const std::exception& error) {
    // The signals keep their usual action: the program ends at once, as any other would.
    std::fprintf(stderr, "Tirsolet: %s\n", error.what());
    return;
  }
  gAvisoSenales = new QSocketNotifier(gTuboSenales->ReadFd(), QSocketNotifier::Read, this);
  connect(gAvisoSenales, &QSocketNotifier::activated, this, [] {
    gTuboSenales->Drain();
    // Leaves every event loop at once, open dialogs' included, without asking the windows.
    QCoreApplication::exit(0);
  });
}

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
