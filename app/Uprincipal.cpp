// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: start-up, the tray icon and its menu, the recording commands and the
// recorder's events, and the end of the program.
#include "app/Uprincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ActivacionBandeja.h"
#include "app/Aplicacion.h"
#include "app/Cuadros.h"
#include "app/DobleClic.h"
#include "app/EstiloMenu.h"
#include "app/GloboBandeja.h"
#include "app/Uacercade.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "capture/WaveRecorders.h"
#include "platform/InProgressFile.h"
#include "wave/WaveUtils.h"

TformPrincipal* formPrincipal = nullptr;

using tirsolet::platform::EInProgressFileError;
using tirsolet::platform::RemoveNameOf;
using tirsolet::platform::TFileDescriptor;
using tirsolet::platform::TLockedFile;

namespace {

const char* const kTituloGlobo = "Tirsolet";
// Two lines, as the system's balloon shows them; "\r" is the line break of the original text.
const char* const kTextoGlobo =
    "Para comenzar a grabar puede hacer\rdoble clic en el icono de Tirsolet";
constexpr int kDuracionGlobo = 6000;

// A menu picture at 16 pixels, and at 32 for screens with twice the density.
QIcon Imagen(const char* nombre) { return IconoDeRecursos(nombre, {16, 32}); }

}  // namespace

QString TformPrincipal::RutaVisible(const std::string& ruta) {
  return QFile::decodeName(ruta.c_str());
}

std::string TformPrincipal::CarpetaGrabaciones() {
  try {
    return tirsolet::platform::InProgressFolder();
  } catch (const EInProgressFileError& error) {
    std::fprintf(stderr, "Tirsolet: %s\n", error.what());
    throw;
  }
}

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
  const auto conectar = [this](QAction* entrada, void (TformPrincipal::*manejador)()) {
    connect(entrada, &QAction::triggered, this,
            [this, manejador] { ConErroresMostrados([&] { (this->*manejador)(); }); });
  };
  conectar(popupTrayOpciones, &TformPrincipal::popupTrayOpcionesClick);
  conectar(popupTrayGrabar, &TformPrincipal::popupTrayGrabarClick);
  conectar(popupTrayAcercade, &TformPrincipal::popupTrayAcercadeClick);
  conectar(popupTraySalir, &TformPrincipal::popupTraySalirClick);

  FActivacion = new TActivacionBandeja(this);
  connect(FActivacion, &TActivacionBandeja::dobleClic, this,
          [this] { ConErroresMostrados([this] { icoTrayDblClick(); }); });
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
  FGlobo->Mostrar(titulo, texto, kDuracionGlobo);
  emit globoInicioPedido();
}

// ---- Tray menu and icon ---------------------------------------------------------------------

void TformPrincipal::popupTrayOpcionesClick() { MostrarVentana(this); }

void TformPrincipal::popupTrayAcercadeClick() { MostrarVentana(formAcercade); }

void TformPrincipal::popupTraySalirClick() {
  if (Grabador->Active()) DetenerYGuardar();
  // With a save dialog still open, the program ends once the last one is answered.
  if (FGuardado.PedirSalida()) TerminarPrograma();
}

void TformPrincipal::TerminarPrograma() {
  FGuardado.Terminar();
  close();
  // Not quit(): that asks every window to close, and the progress window refuses.
  QCoreApplication::exit(0);
}

void TformPrincipal::closeEvent(QCloseEvent* event) {
  if (FGuardado.Saliendo()) {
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

void TformPrincipal::ConectarProgreso(TformProgreso* progreso) {
  if (progreso == nullptr || FProgresoConectado == progreso) return;
  if (FProgresoConectado) FProgresoConectado->disconnect(this);
  FProgresoConectado = progreso;
  connect(progreso, &TformProgreso::pausaAlternada, this,
          [this] { ConErroresMostrados([this] { AlternarPausa(); }); });
  connect(progreso, &TformProgreso::detencionPedida, this,
          [this] { ConErroresMostrados([this] { DetencionPedida(); }); });
}

void TformPrincipal::AlternarPausa() {
  if (Grabador->Active()) Grabador->SetPaused(!Grabador->Paused());
}

void TformPrincipal::DetencionPedida() {
  if (Grabador->Paused()) {
    // The next recording does not open paused, and opens with "Pausar" visible.
    if (FProgresoConectado) FProgresoConectado->MostrarPausar();
    AlternarPausa();
  }
  if (Grabador->Active()) DetenerYGuardar();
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
  TLockedFile archivo = tirsolet::platform::CreateInProgressFile(CarpetaGrabaciones());
  archivoTemporal = archivo.Path;
  // The recorder writes through a descriptor of its own on the same open file: the exclusive
  // creation is never undone by opening the name again, and the lock stays with us until the
  // recording is saved or discarded.
  TFileDescriptor paraGrabar = archivo.Fd.Duplicate();
  if (!paraGrabar.IsOpen()) {
    const int error = errno;
    RemoveNameOf(archivo.Path, archivo.Fd.Get());
    throw EInProgressFileError("No se pudo abrir el archivo temporal " + archivo.Path + ": " +
                               std::strerror(error));
  }
  FGuardado.Bloquear(archivo.Path, std::move(archivo.Fd));
  bool comenzada = false;
  try {
    comenzada = Grabador->StartStreamRecording(
        new TFileStream(paraGrabar.Release(), archivoTemporal), true);
  } catch (...) {
    RemoveNameOf(archivoTemporal, FGuardado.Descriptor(archivoTemporal));
    FGuardado.Soltar(archivoTemporal);
    throw;
  }
  // A device that did not open leaves only an empty WAV header behind (its error has been
  // reported through OnError): nothing worth keeping.
  if (!comenzada && !Grabador->Active()) {
    RemoveNameOf(archivoTemporal, FGuardado.Descriptor(archivoTemporal));
    FGuardado.Soltar(archivoTemporal);
  }
}

void TformPrincipal::DetenerYGuardar() {
  const std::string archivo = archivoTemporal;
  FGuardado.ComenzarDetencion();
  try {
    Grabador->StopRecording();
  } catch (...) {
    FGuardado.TerminarDetencion();
    throw;
  }
  FGuardado.TerminarDetencion();
  GuardarGrabacion(archivo);
}

void TformPrincipal::HabilitarEntradas(bool habilitadas) {
  popupTrayOpciones->setEnabled(habilitadas);
  popupTrayGrabar->setEnabled(habilitadas);
  popupTrayAcercade->setEnabled(habilitadas);
}

// ---- The recorder's events ------------------------------------------------------------------

void TformPrincipal::GrabadorActivate(TObject*) {
  FGuardado.Abierta(archivoTemporal);
  MostrarVentana(formProgreso);
  HabilitarEntradas(false);
}

void TformPrincipal::GrabadorLevel(TObject*, int32_t Level) {
  formProgreso->MostrarNivel(Level, Grabador->Position());
}

void TformPrincipal::GrabadorDeactivate(TObject*) {
  formProgreso->hide();
  HabilitarEntradas(true);
  const bool porDetener = FGuardado.Deteniendo();
  const std::string archivo = FGuardado.Cerrada();
  if (!porDetener && Grabador->Paused()) {
    // Ended on its own while paused: as "Detener" does, the next recording does not open paused.
    formProgreso->MostrarPausar();
    Grabador->SetPaused(false);
  }
  if (!archivo.empty()) {
    // The recording ended without "Detener" (the device failed): it is offered for saving
    // all the same, once the device's notification has been handled.
    QTimer::singleShot(
        0, this, [this, archivo] { ConErroresMostrados([&] { GuardarGrabacion(archivo); }); });
  }
}

void TformPrincipal::GrabadorError(TObject*) {
  if (Grabador->LastError() == WAVERR_DATALOST) {
    AvisarAudioPerdido();
    return;
  }
  if (!Grabador->WriteFailed()) {
    Mensaje(QStringLiteral("Se produjo un error imprevisto..."));
    return;
  }
  // The file could not take more: the recorder stops by itself and the recording goes to the
  // save dialog with everything written so far.
  const int error = Grabador->LastWriteError();
  const QString motivo = error == ENOSPC || error == EDQUOT ? QStringLiteral("el disco está lleno")
                         : error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                      : QStringLiteral("error de escritura");
  // Shown with the save dialog that follows, above it.
  FGuardado.AvisarAlGuardar(
      QStringLiteral("Se produjo un error imprevisto...\n\nNo se pudo seguir escribiendo la "
                     "grabación (%1). La grabación se detuvo; lo grabado hasta ese momento está "
                     "en %2")
          .arg(motivo, RutaVisible(archivoTemporal)));
}

void TformPrincipal::AvisarAudioPerdido() {
  const TWaveAudioIn::TLostAudio perdido = Grabador->LastLostAudio();
  const auto segundos = [](uint32_t ms) {
    return QString::fromStdString(MillisecondsToText(ms, tfAutoHundredths));
  };
  // A driver that does not say how much: that there is a gap, at least.
  const QString linea =
      perdido.Ms == 0
          ? QStringLiteral("Se perdió parte del audio de la grabación.")
          : QStringLiteral(
                "Se perdieron %1 segs. de audio en la posición %2 segs. de la grabación.")
                .arg(segundos(std::max<uint32_t>(perdido.Ms, 10)), segundos(perdido.AtMs));
  constexpr int kLineasVisibles = 5;
  if (FCajaAudioPerdido.isNull()) {
    FAudioPerdido.clear();
    FAudioPerdidoMs = 0;
  }
  FAudioPerdido.append(linea);
  FAudioPerdidoMs += perdido.Ms;
  QStringList lineas = FAudioPerdido.mid(0, kLineasVisibles);
  if (FAudioPerdido.size() > kLineasVisibles) {
    lineas.append(QStringLiteral("Y %1 veces más; en total se perdieron %2 segs.")
                      .arg(FAudioPerdido.size() - kLineasVisibles)
                      .arg(segundos(FAudioPerdidoMs)));
  }
  const QString texto =
      QStringLiteral("Se produjo un error imprevisto...\n\n") + lineas.join(QLatin1Char('\n'));
  if (FCajaAudioPerdido) {
    FCajaAudioPerdido->setText(texto);
    FCajaAudioPerdido->adjustSize();
    ColocarCaja(FCajaAudioPerdido);
  } else {
    FCajaAudioPerdido = MostrarMensaje(texto);
  }
}

// ---- The end of the program -----------------------------------------------------------------

void TformPrincipal::TerminarAlSalir() {
  // Nothing of the device is dispatched through the event loop any more.
  delete FNotificadorCola;
  FNotificadorCola = nullptr;
  std::string fallo;
  Grabador->OnActivate = nullptr;
  Grabador->OnDeactivate = nullptr;
  Grabador->OnLevel = nullptr;
  Grabador->OnError = [this, &fallo](TObject*) {
    fallo = Grabador->LastErrorText();
    if (fallo.empty()) fallo = "error " + std::to_string(Grabador->LastError());
  };
  if (Grabador->Active()) {
    const std::string archivo = archivoTemporal;
    try {
      Grabador->StopRecording();
    } catch (const std::exception& error) {
      fallo = error.what();
    }
    const std::string donde = Conservada(archivo);
    if (fallo.empty()) {
      std::fprintf(stderr, "Tirsolet: la grabación en curso queda en %s\n", donde.c_str());
    } else {
      std::fprintf(stderr,
                   "Tirsolet: la grabación en curso queda en %s, pero no se pudo terminar por "
                   "completo: %s\n",
                   donde.c_str(), fallo.c_str());
    }
  }
  Grabador->OnError = nullptr;
  for (const std::string& archivo : std::vector<std::string>(FGuardado.EsperandoRespuesta()))
    std::fprintf(stderr, "Tirsolet: la grabación queda en %s\n", Conservada(archivo).c_str());
}

std::string TformPrincipal::Conservada(const std::string& archivo) {
  try {
    return ConservarConNombre(archivo);
  } catch (const std::exception& error) {
    return "ningún archivo (" + std::string(error.what()) + ")";
  }
}
