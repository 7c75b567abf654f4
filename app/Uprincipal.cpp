// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the tray icon and its menu, the progress window's buttons, and what the flow
// shows through it (the progress window, the boxes, the save dialog, the end of the program).
#include "app/Uprincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "app/Accesibilidad.h"
#include "app/ActivacionBandeja.h"
#include "app/Cuadros.h"
#include "app/DialogoGuardar.h"
#include "app/EstiloMenu.h"
#include "app/GloboBandeja.h"
#include "app/SelectorGtk.h"
#include "app/Uacercade.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "app/VentanaInterrumpidas.h"
#include "app/flow/DobleClic.h"
#include "platform/LoadedLibrary.h"

TformPrincipal* formPrincipal = nullptr;

namespace {

// A menu picture at 16 pixels, and at 32 for screens with twice the density.
QIcon Imagen(const char* nombre) { return IconoDeRecursos(nombre, {16, 32}); }

QString Texto(const std::string& texto) { return QString::fromStdString(texto); }

}  // namespace

TformPrincipal::TformPrincipal(QWidget* parent) : QWidget(parent) {
  ConfigurarVentana(this, QStringLiteral(" Tirsolet"), 288, 176);
  CerrarConEscape(this);
  FFlujo = std::make_unique<TFlujo>(static_cast<TVista&>(*this));
  CrearIconoYMenu();
  CrearAvisosGrabador();
  CrearControlesOpciones();
}

TformPrincipal::~TformPrincipal() {
  // The watcher goes before the queue it watches; a recording still open is finished into its
  // file without calling back.
  delete FNotificadorCola;
  FNotificadorCola = nullptr;
  // A window of interrupted recordings left open goes without an answer: they stay for the next
  // start.
  delete FInterrumpidas;
  FFlujo.reset();
  // The menu goes before its style: the members' order.
  if (formPrincipal == this) formPrincipal = nullptr;
}

void TformPrincipal::CrearIconoYMenu() {
  listIconos.clear();
  for (const char* nombre : {"opciones", "grabar", "salir", "acercade"}) {
    listIconos.push_back(Imagen(nombre));
  }

  menuTipoXP = std::make_unique<TEstiloMenuPlano>();
  popupTray = std::make_unique<QMenu>();
  popupTray->setStyle(menuTipoXP.get());
  popupTray->setFont(FuenteMenu());
  popupTrayOpciones = popupTray->addAction(listIconos[0], QStringLiteral("Algunas opciones"));
  popupTrayGrabar = popupTray->addAction(listIconos[1], QStringLiteral("Comenzar a Grabar"));
  popupTrayAcercade = popupTray->addAction(listIconos[3], QStringLiteral("Acerca de..."));
  popupTraySeparador1 = popupTray->addSeparator();
  popupTraySalir = popupTray->addAction(listIconos[2], QStringLiteral("Salir de Tirsolet"));
  const auto conectar = [this](QAction* entrada, void (TFlujo::*orden)()) {
    connect(entrada, &QAction::triggered, this, [this, orden] { (FFlujo.get()->*orden)(); });
  };
  conectar(popupTrayOpciones, &TFlujo::Opciones);
  conectar(popupTrayGrabar, &TFlujo::Grabar);
  conectar(popupTrayAcercade, &TFlujo::AcercaDe);
  conectar(popupTraySalir, &TFlujo::Salir);

  FActivacion = new TActivacionBandeja(this);
  connect(FActivacion, &TActivacionBandeja::dobleClic, this, [this] { FFlujo->DobleClic(); });
  FGlobo = new TGloboBandeja([this] { return icoTray; }, this);

  // The icon is made once there is a tray to show it: at once, or when one comes.
  FBandeja = new TBandejaSistema({}, this);
  connect(FBandeja, &TBandejaSistema::vigilanteNuevo, this, [this] {
    // A panel started or restarted: its host may tell double clicks in its own way.
    if (icoTray != nullptr && FTipoBandeja == TBandejaSistema::TTipo::StatusNotifier) {
      FActivacion->SetAnfitrion(TDobleClic::AnfitrionSni(TBandejaSistema::ProcesoDelVigilante()));
      FBandeja->AsegurarRegistroSni();
    }
  });
  connect(FBandeja, &TBandejaSistema::aparecio, this,
          [this](TBandejaSistema::TTipo tipo) { CrearIcono(tipo); });
  const TBandejaSistema::TTipo tipo = FBandeja->Buscar();
  if (tipo != TBandejaSistema::TTipo::Ninguna) {
    CrearIcono(tipo);
  } else {
    FBandeja->Esperar();
  }
}

void TformPrincipal::CrearIcono(TBandejaSistema::TTipo tipo) {
  if (icoTray != nullptr) return;
  FTipoBandeja = tipo;
  FActivacion->SetAnfitrion(tipo == TBandejaSistema::TTipo::StatusNotifier
                                ? TDobleClic::AnfitrionSni(TBandejaSistema::ProcesoDelVigilante())
                                : TDobleClic::TAnfitrion::XEmbed);
  icoTray = new QSystemTrayIcon(this);
  icoTray->setIcon(IconoDeRecursos("tirsolet", {16, 32, 48}));
  icoTray->setContextMenu(popupTray.get());
  connect(icoTray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            ConErroresMostrados([&] { icoTrayActivated(reason); });
          });
  icoTray->show();
  emit iconoCreado();
}

void TformPrincipal::CrearAvisosGrabador() {
  // The device's notifications are handled in the event loop, one at a time.
  FNotificadorCola = new QSocketNotifier(FFlujo->AvisosPendientes(), QSocketNotifier::Read, this);
  connect(FNotificadorCola, &QSocketNotifier::activated, this, [this] { FFlujo->AtenderAvisos(); });
}

void TformPrincipal::icoTrayActivated(int reason) {
  // A click on the icon removes the balloon, as on the system's own balloons.
  FGlobo->Ocultar();
  // A single left click does nothing and the menu opens by itself: only double clicks count,
  // told from the presses that each kind of tray reports.
  FActivacion->Activacion(reason);
}

void TformPrincipal::ConectarProgreso(TformProgreso* progreso) {
  if (progreso == nullptr || FProgresoConectado == progreso) return;
  if (FProgresoConectado) FProgresoConectado->disconnect(this);
  FProgresoConectado = progreso;
  delete FAvisoProgreso.data();
  FAvisoProgreso = new TAvisoAccesible(progreso);
  connect(progreso, &TformProgreso::pausaAlternada, this, [this] { FFlujo->AlternarPausa(); });
  connect(progreso, &TformProgreso::detencionPedida, this, [this] { FFlujo->Detener(); });
}

void TformPrincipal::closeEvent(QCloseEvent* event) {
  if (FFlujo->Saliendo()) {
    event->accept();
    return;
  }
  // Closing the options window through the window manager only hides it; the program ends
  // through "Salir de Tirsolet", which saves an open recording first.
  event->ignore();
  hide();
}

void TformPrincipal::TerminarAlSalir() {
  // Nothing of the device is dispatched through the event loop any more.
  delete FNotificadorCola;
  FNotificadorCola = nullptr;
  FFlujo->TerminarAlSalir();
}

// ---- The progress window and the tray -------------------------------------------------------

void TformPrincipal::MostrarProgreso() {
  MostrarVentana(formProgreso);
  AnunciarProgreso(QStringLiteral("Grabando"));
}

void TformPrincipal::OcultarProgreso() {
  formProgreso->hide();
  AnunciarProgreso(QStringLiteral("Grabación detenida"));
}

void TformPrincipal::AnunciarProgreso(const QString& estado) {
  if (FAvisoProgreso) FAvisoProgreso->Anunciar(estado);
}

void TformPrincipal::MostrarNivel(int32_t nivel, uint32_t milisegundos) {
  formProgreso->MostrarNivel(nivel, milisegundos);
}

void TformPrincipal::MostrarPausa(bool enPausa) {
  if (!FProgresoConectado) return;
  if (enPausa) {
    FProgresoConectado->MostrarContinuar();
  } else {
    FProgresoConectado->MostrarPausar();
  }
  // A pause or a resume of the recording on show; the buttons of a hidden window are only made
  // ready for the next one.
  if (FProgresoConectado->isVisible())
    AnunciarProgreso(enPausa ? QStringLiteral("En pausa") : QStringLiteral("Grabando"));
}

void TformPrincipal::HabilitarEntradas(bool habilitadas) {
  popupTrayOpciones->setEnabled(habilitadas);
  popupTrayGrabar->setEnabled(habilitadas);
  popupTrayAcercade->setEnabled(habilitadas);
}

void TformPrincipal::MostrarGlobo(const std::string& titulo, const std::string& texto,
                                  int milisegundos) {
  FGlobo->Mostrar(Texto(titulo), Texto(texto).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                  milisegundos);
  emit globoInicioPedido();
}

void TformPrincipal::MostrarOpciones() { MostrarVentana(this); }

void TformPrincipal::OcultarOpciones() { hide(); }

void TformPrincipal::MostrarAcercaDe() { MostrarVentana(formAcercade); }

// ---- Boxes and the save dialog --------------------------------------------------------------

int TformPrincipal::Mensaje(const std::string& texto) {
  QMessageBox* caja = MostrarMensaje(Texto(texto));
  if (caja == nullptr) return 0;
  // Boxes that have closed are forgotten.
  std::erase_if(FCajas, [](const auto& entrada) { return entrada.second.isNull(); });
  FCajas[++FUltimaCaja] = caja;
  return FUltimaCaja;
}

bool TformPrincipal::CambiarMensaje(int caja, const std::string& texto) {
  const auto abierta = FCajas.find(caja);
  if (abierta == FCajas.end() || abierta->second.isNull()) return false;
  QMessageBox* mostrada = abierta->second;
  mostrada->setText(Texto(texto));
  mostrada->adjustSize();
  ColocarCaja(mostrada);
  return true;
}

void TformPrincipal::MostrarError(const std::string& texto) {
  MostrarErrorAplicacion(Texto(texto));
}

void TformPrincipal::Preguntar(const std::string& texto, bool siPredeterminado,
                               std::function<void(TRespuesta)> respuesta) {
  TOpcionesPregunta opciones;
  opciones.SiPredeterminado = siPredeterminado;
  ::Preguntar(Texto(texto), opciones, this, std::move(respuesta));
}

void TformPrincipal::ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                                    std::function<void(std::vector<TDestino>)> respuesta) {
  // Nothing is shown once the event loop has ended: they all stay for the next start.
  if (BucleTerminado()) return;
  auto* ventana =
      new TVentanaInterrumpidas(texto, filas, [respuesta](std::vector<TDestino> destinos) {
        ConErroresMostrados([&] { respuesta(std::move(destinos)); });
      });
  FInterrumpidas = ventana;
  CentrarEnPantalla(ventana);
  ventana->show();
  ventana->raise();
  ventana->activateWindow();
}

void TformPrincipal::PedirNombre(
    const TPeticionNombre& peticion,
    std::function<void(bool aceptado, const std::string& elegido)> respuesta) {
  // Each request gets a dialog of its own, built when asked for and gone once answered: a file
  // dialog watches its folder and the folders above it (a file-system model with a thread of
  // its own, inotify watches; GTK's chooser its monitors), which an idle tray program is not to
  // keep. Two recordings stopped one after the other get a dialog each. A native chooser takes
  // its size when it is built.
  AjustarSelectorNativo();
  auto* dialogo = new TDialogoGuardar(this);
  dialogo->setWindowTitle(Texto(peticion.Titulo));
  dialogo->setAcceptMode(QFileDialog::AcceptSave);
  dialogo->setFileMode(QFileDialog::AnyFile);
  dialogo->setNameFilter(Texto(peticion.Filtro + " (" + peticion.Patron + ")"));
  dialogo->setDefaultSuffix(Texto(peticion.Extension));
  dialogo->setOption(QFileDialog::DontConfirmOverwrite, false);
  dialogo->setSizeGripEnabled(true);
  dlgGuardar = dialogo;
  if (!peticion.Propuesto.empty()) {
    dialogo->selectFile(QFile::decodeName(peticion.Propuesto.c_str()));
  } else {
    dialogo->setDirectory(QFile::decodeName(peticion.Carpeta.c_str()));
  }
  // Its parent is hidden: the dialog is centred on the screen instead.
  dialogo->adjustSize();
  CentrarEnPantalla(dialogo);

  AbrirDialogoArchivo(dialogo, this, [this, dialogo, respuesta](bool aceptado) {
    const std::string elegido = QFile::encodeName(NombreElegido(*dialogo)).toStdString();
    // Gone at the next turn of the event loop, its watches and threads with it; the answer may
    // ask for a name again, with a new dialog.
    if (dlgGuardar == dialogo) dlgGuardar = nullptr;
    dialogo->deleteLater();
    respuesta(aceptado, elegido);
  });
}

void TformPrincipal::AjustarSelectorNativo() {
  // Where Qt shows GTK's file chooser (its GTK platform theme is loaded), the chooser is made to
  // fit the screen, and leaves no idle thread of GLib's behind.
  if (!tirsolet::platform::IsLibraryLoaded("libqgtk3.so")) return;
  SinHilosOciososGtk();
  const QScreen* pantalla = QGuiApplication::primaryScreen();
  if (pantalla == nullptr) return;
  const QRect area = pantalla->availableGeometry();
  if (!AjustarSelectorGtk({area.x(), area.y(), area.width(), area.height()}))
    std::fprintf(stderr, "Tirsolet: no se pudo ajustar el tamaño del diálogo de guardar\n");
}

// ---- The event loop -------------------------------------------------------------------------

void TformPrincipal::MasTarde(std::function<void()> paso) {
  QTimer::singleShot(0, this, std::move(paso));
}

void TformPrincipal::TerminarPrograma() {
  close();
  // Not quit(): that asks every window to close, and the progress window refuses.
  QCoreApplication::exit(0);
}

std::string TformPrincipal::RutaDelPrograma() {
  return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}
