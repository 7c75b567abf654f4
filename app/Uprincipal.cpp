// The main window: start-up, the tray icon and its menu, and the recording commands.
#include "app/Uprincipal.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ActivacionBandeja.h"
#include "app/Aplicacion.h"
#include "app/ArchivoTemporal.h"
#include "app/EstiloMenu.h"
#include "app/GloboBandeja.h"
#include "app/MedidorNivel.h"
#include "app/MoverArchivo.h"
#include "app/Uacercade.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "capture/WaveRecorders.h"
#include "wave/WaveUtils.h"

TformPrincipal* formPrincipal = nullptr;

namespace {

const char* const kTituloGlobo = "Tirsolet";
// Two lines, as the system's balloon shows them; "\r" is the line break of the original text.
const char* const kTextoGlobo =
    "Para comenzar a grabar puede hacer\rdoble clic en el icono de Tirsolet";
constexpr int kDuracionGlobo = 6000;

QString RutaVisible(const std::string& ruta) { return QFile::decodeName(ruta.c_str()); }

// A menu picture at 16 pixels, and at 32 for screens with twice the density.
QIcon Imagen(const char* nombre) {
  QIcon icono;
  for (int lado : {16, 32}) {
    icono.addFile(QStringLiteral(":/iconos/%1-%2.png").arg(QLatin1String(nombre)).arg(lado),
                  QSize(lado, lado));
  }
  return icono;
}

}  // namespace

TformPrincipal::TformPrincipal(QWidget* parent) : QWidget(parent) {
  ConfigurarVentana(this, QStringLiteral(" Tirsolet"), 288, 176);
  CrearIconoYMenu();
  CrearGrabador();
  CrearControlesOpciones();
}

TformPrincipal::~TformPrincipal() {
  if (Grabador) {
    // The windows that the events touch go away with the program: a recording still open is
    // finished into its file without calling back.
    Grabador->OnActivate = nullptr;
    Grabador->OnDeactivate = nullptr;
    Grabador->OnLevel = nullptr;
    Grabador->OnError = nullptr;
    Grabador.reset();
  }
  // The menu refers to its style until it is gone.
  delete popupTray;
  popupTray = nullptr;
  delete menuTipoXP;
  if (formPrincipal == this) formPrincipal = nullptr;
}

void TformPrincipal::CrearIconoYMenu() {
  listIconos.clear();
  for (const char* nombre : {"opciones", "grabar", "salir", "acercade"}) {
    listIconos.push_back(Imagen(nombre));
  }

  icoTray = new QSystemTrayIcon(this);
  QIcon iconoBandeja;
  for (int lado : {16, 32, 48}) {
    iconoBandeja.addFile(QStringLiteral(":/iconos/tirsolet-%1.png").arg(lado), QSize(lado, lado));
  }
  icoTray->setIcon(iconoBandeja);

  popupTray = new QMenu();
  menuTipoXP = new TEstiloMenuPlano();
  popupTray->setStyle(menuTipoXP);
  popupTray->setFont(FuenteMenu());
  popupTrayOpciones = popupTray->addAction(listIconos[0], QStringLiteral("Algunas opciones"));
  popupTrayGrabar = popupTray->addAction(listIconos[1], QStringLiteral("Comenzar a Grabar"));
  popupTrayAcercade = popupTray->addAction(listIconos[3], QStringLiteral("Acerca de..."));
  popupTraySeparador1 = popupTray->addSeparator();
  popupTraySalir = popupTray->addAction(listIconos[2], QStringLiteral("Salir de Tirsolet"));
  const auto conectar = [this](QAction* entrada, void (TformPrincipal::*manejador)()) {
    connect(entrada, &QAction::triggered, this,
            [this, manejador] { ConErroresMostrados([&] { (this->*manejador)(); }); });
  };
  conectar(popupTrayOpciones, &TformPrincipal::popupTrayOpcionesClick);
  conectar(popupTrayGrabar, &TformPrincipal::popupTrayGrabarClick);
  conectar(popupTrayAcercade, &TformPrincipal::popupTrayAcercadeClick);
  conectar(popupTraySalir, &TformPrincipal::popupTraySalirClick);

  icoTray->setContextMenu(popupTray);
  FActivacion = new TActivacionBandeja(this);
  connect(FActivacion, &TActivacionBandeja::dobleClic, this,
          [this] { ConErroresMostrados([this] { icoTrayDblClick(); }); });
  connect(icoTray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            ConErroresMostrados([&] { icoTrayActivated(reason); });
          });
  FGlobo = new TGloboBandeja(icoTray, this);
  icoTray->show();
}

void TformPrincipal::CrearGrabador() {
  Grabador = std::make_unique<TStockAudioRecorder>();
  Grabador->OnActivate = [this](TObject* sender) { GrabadorActivate(sender); };
  Grabador->OnDeactivate = [this](TObject* sender) { GrabadorDeactivate(sender); };
  Grabador->OnLevel = [this](TObject* sender, int32_t level) { GrabadorLevel(sender, level); };
  Grabador->OnError = [this](TObject* sender) { GrabadorError(sender); };

  // The device's notifications are handled in the event loop, one at a time.
  FNotificadorCola =
      new QSocketNotifier(Grabador->CallbackQueue().WakeFd(), QSocketNotifier::Read, this);
  connect(FNotificadorCola, &QSocketNotifier::activated, this,
          [this] { ConErroresMostrados([this] { Grabador->CallbackQueue().DispatchPending(); }); });
}

void TformPrincipal::ConfigurarDialogoGuardar(QFileDialog& dialogo) const {
  dialogo.setWindowTitle(QStringLiteral(" Eliga dónde quiere guardar el archivo de sonido"));
  dialogo.setAcceptMode(QFileDialog::AcceptSave);
  dialogo.setFileMode(QFileDialog::AnyFile);
  dialogo.setNameFilter(QStringLiteral("Archivos de sonido (*.wav)"));
  dialogo.setDefaultSuffix(QStringLiteral("wav"));
  dialogo.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialogo.setSizeGripEnabled(true);
}

void TformPrincipal::FormCreate() {
  try {
    LlenarListaFormatos();
    LeerInicioAutomatico();
  } catch (const std::exception& error) {
    MostrarExcepcion(error);
    return;
  }
  MostrarGloboInicio();
}

void TformPrincipal::MostrarGloboInicio() {
  const QString titulo = QString::fromUtf8(kTituloGlobo);
  const QString texto =
      QString::fromUtf8(kTextoGlobo).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (MostrarGlobo) {
    MostrarGlobo(titulo, texto, kDuracionGlobo);
    return;
  }
  FGlobo->Mostrar(titulo, texto, kDuracionGlobo);
}

// ---- Tray menu and icon ---------------------------------------------------------------------

void TformPrincipal::popupTrayOpcionesClick() { MostrarVentana(this); }

void TformPrincipal::popupTrayAcercadeClick() { MostrarVentana(formAcercade); }

void TformPrincipal::popupTraySalirClick() {
  if (Grabador->Active()) DetenerYGuardar();
  if (FDialogosAbiertos > 0) {
    // A save dialog of an earlier stop is still open: the program ends once it is answered.
    FSalirPendiente = true;
    return;
  }
  TerminarPrograma();
}

void TformPrincipal::TerminarPrograma() {
  FSaliendo = true;
  close();
  // Not quit(): that asks every window to close, and the progress window refuses.
  QCoreApplication::exit(0);
}

void TformPrincipal::closeEvent(QCloseEvent* event) {
  if (FSaliendo) {
    event->accept();
    return;
  }
  // Closing the options window through the window manager only hides it; the program ends
  // through "Salir de Tirsolet", which saves an open recording first.
  event->ignore();
  hide();
}

void TformPrincipal::popupTrayGrabarClick() { ComenzarGrabacion(); }

void TformPrincipal::icoTrayDblClick() {
  if (Grabador->Active()) return;
  ComenzarGrabacion();
}

void TformPrincipal::icoTrayActivated(int reason) {
  // A click on the icon removes the balloon, as on the system's own balloons.
  FGlobo->Ocultar();
  // A single left click does nothing and the menu opens by itself: only double clicks count,
  // told from the presses that each kind of tray reports.
  FActivacion->Activacion(reason);
}

// ---- Recording ------------------------------------------------------------------------------

void TformPrincipal::ComenzarGrabacion() {
  archivoTemporal = CrearArchivoTemporal(DirectorioTemporal());
  bool comenzada = false;
  try {
    comenzada = Grabador->StartFileRecording(archivoTemporal);
  } catch (...) {
    unlink(archivoTemporal.c_str());
    throw;
  }
  // A device that did not open leaves only an empty WAV header behind (its error has been
  // reported through OnError): nothing worth keeping.
  if (!comenzada && !Grabador->Active()) unlink(archivoTemporal.c_str());
}

void TformPrincipal::DetenerYGuardar() {
  const std::string archivo = archivoTemporal;
  FDeteniendo = true;
  try {
    Grabador->StopRecording();
  } catch (...) {
    FDeteniendo = false;
    throw;
  }
  FDeteniendo = false;
  GuardarGrabacion(archivo);
}

void TformPrincipal::GuardarGrabacion(const std::string& archivo) {
  // A second stop while a dialog is open (a new recording stopped meanwhile) gets a dialog of
  // its own with the same settings.
  // The dialog is built when first needed: an idle tray program stays small.
  if (dlgGuardar == nullptr) {
    dlgGuardar = new QFileDialog(this);
    ConfigurarDialogoGuardar(*dlgGuardar);
  }
  std::unique_ptr<QFileDialog> otro;
  QFileDialog* dialogo = dlgGuardar;
  if (FDialogosAbiertos > 0) {
    otro = std::make_unique<QFileDialog>(this);
    ConfigurarDialogoGuardar(*otro);
    dialogo = otro.get();
  }
  if (!FUltimoNombre.isEmpty()) dialogo->selectFile(FUltimoNombre);
  // Its parent is hidden: the dialog is centred on the screen instead.
  dialogo->adjustSize();
  CentrarEnPantalla(dialogo);

  ++FDialogosAbiertos;
  int respuesta = QDialog::Rejected;
  try {
    respuesta = EjecutarDialogoGuardar ? EjecutarDialogoGuardar(*dialogo) : dialogo->exec();
  } catch (...) {
    --FDialogosAbiertos;
    throw;
  }
  --FDialogosAbiertos;

  if (respuesta != QDialog::Accepted && TAplicacion::Terminando()) {
    // The program is being ended from outside: the dialog was not answered, the recording stays.
    std::fprintf(stderr, "Tirsolet: la grabación queda en %s\n", archivo.c_str());
    return;
  }
  const QStringList elegidos = dialogo->selectedFiles();
  if (respuesta == QDialog::Accepted && !elegidos.isEmpty()) {
    FUltimoNombre = elegidos.first();
    const TResultadoMover resultado =
        MoverArchivo(archivo, QFile::encodeName(FUltimoNombre).toStdString());
    if (!resultado.Movido) {
      Mensaje(QStringLiteral("No se pudo guardar la grabación (%1). La grabación sigue en %2")
                  .arg(QString::fromUtf8(resultado.Error.c_str()), RutaVisible(archivo)));
    } else if (!resultado.Error.empty()) {
      Mensaje(QStringLiteral("La grabación se guardó, pero %1")
                  .arg(QString::fromUtf8(resultado.Error.c_str())));
    }
  } else if (unlink(archivo.c_str()) != 0 && errno != ENOENT) {
    Mensaje(QStringLiteral("No se pudo borrar la grabación descartada %1: %2")
                .arg(RutaVisible(archivo), QString::fromUtf8(std::strerror(errno))));
  }

  if (FSalirPendiente && FDialogosAbiertos == 0) TerminarPrograma();
}

void TformPrincipal::Mensaje(const QString& texto) {
  if (MostrarMensaje) {
    MostrarMensaje(texto);
  } else {
    MostrarMensajeSimple(nullptr, texto);
  }
}

void TformPrincipal::HabilitarEntradas(bool habilitadas) {
  popupTrayOpciones->setEnabled(habilitadas);
  popupTrayGrabar->setEnabled(habilitadas);
  popupTrayAcercade->setEnabled(habilitadas);
}

// ---- The recorder's events ------------------------------------------------------------------

void TformPrincipal::GrabadorActivate(TObject*) {
  FArchivoAbierto = archivoTemporal;
  MostrarVentana(formProgreso);
  HabilitarEntradas(false);
}

void TformPrincipal::GrabadorLevel(TObject*, int32_t Level) {
  formProgreso->simNivel->SetValue(Level);
  formProgreso->MostrarPosicion(
      QStringLiteral("Posicion: ") +
      QString::fromStdString(MillisecondsToText(Grabador->Position(), tfAutoHundredths)) +
      QStringLiteral(" segs."));
}

void TformPrincipal::GrabadorDeactivate(TObject*) {
  formProgreso->hide();
  HabilitarEntradas(true);
  const std::string archivo = std::move(FArchivoAbierto);
  FArchivoAbierto.clear();
  if (!FDeteniendo && !archivo.empty()) {
    // The recording ended without "Detener" (the device failed): it is offered for saving
    // all the same, once the device's notification has been handled.
    QTimer::singleShot(
        0, this, [this, archivo] { ConErroresMostrados([&] { GuardarGrabacion(archivo); }); });
  }
}

void TformPrincipal::GrabadorError(TObject*) {
  Mensaje(QStringLiteral("Se produjo un error imprevisto..."));
}
