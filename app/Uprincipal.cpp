// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: start-up, the tray icon and its menu, and the recording commands.
#include "app/Uprincipal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ActivacionBandeja.h"
#include "app/Aplicacion.h"
#include "app/DialogoGuardar.h"
#include "app/DobleClic.h"
#include "app/EstiloMenu.h"
#include "app/GloboBandeja.h"
#include "app/SelectorGtk.h"
#include "app/Uacercade.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "capture/WaveRecorders.h"
#include "platform/InProgressFile.h"
#include "platform/LoadedLibrary.h"
#include "platform/MoveFile.h"
#include "platform/UserFolders.h"
#include "wave/WaveRepair.h"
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

QString RutaVisible(const std::string& ruta) { return QFile::decodeName(ruta.c_str()); }

// A menu picture at 16 pixels, and at 32 for screens with twice the density.
QIcon Imagen(const char* nombre) { return IconoDeRecursos(nombre, {16, 32}); }

// The folder of recordings. One that cannot be used (another user's, a link) is said on standard
// error too, beside the box of the error that this throws.
std::string CarpetaGrabaciones() {
  try {
    return tirsolet::platform::InProgressFolder();
  } catch (const EInProgressFileError& error) {
    std::fprintf(stderr, "Tirsolet: %s\n", error.what());
    throw;
  }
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
  FActivacion->SetAnfitrion(
      tipo == TBandejaSistema::TTipo::StatusNotifier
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

namespace {

// A yes/no question that tells an answer from a box closed without one (Escape, the window's
// close button), which QMessageBox takes for its No.
class TPregunta : public QMessageBox {
 public:
  explicit TPregunta(const QString& texto)
      : QMessageBox(QMessageBox::Question, QStringLiteral("Tirsolet"), texto,
                    QMessageBox::Yes | QMessageBox::No) {}
  bool Cerrada() const { return FCerrada; }

 protected:
  void keyPressEvent(QKeyEvent* evento) override {
    if (evento->matches(QKeySequence::Cancel)) FCerrada = true;
    QMessageBox::keyPressEvent(evento);
  }
  void closeEvent(QCloseEvent* evento) override {
    if (clickedButton() == nullptr) FCerrada = true;
    QMessageBox::closeEvent(evento);
  }

 private:
  bool FCerrada = false;
};

// The name the recording is saved under: the default suffix is added to a name typed without
// one, whichever dialog the platform gave (some add it only after their own overwrite check).
QString NombreFinal(const QString& elegido) {
  if (elegido.isEmpty() || !QFileInfo(elegido).suffix().isEmpty()) return elegido;
  return elegido + QStringLiteral(".wav");
}

bool ExisteRuta(const QString& ruta) {
  struct stat datos {};
  return lstat(QFile::encodeName(ruta).constData(), &datos) == 0;
}

}  // namespace

void TformPrincipal::GuardarGrabacion(const std::string& archivo, TAlCancelar alCancelar,
                                      std::function<void()> despues) {
  // The dialog is built when first needed: an idle tray program stays small. A second stop while
  // it is open (a new recording stopped meanwhile) gets a dialog of its own with the same
  // settings. A native chooser takes its size when it is built.
  AjustarSelectorNativo();
  if (dlgGuardar == nullptr) {
    dlgGuardar = new TDialogoGuardar(this);
    ConfigurarDialogoGuardar(*dlgGuardar);
  }
  QFileDialog* dialogo = dlgGuardar;
  const bool propio = FGuardado.TomarDialogo();
  if (!propio) {
    dialogo = new TDialogoGuardar(this);
    ConfigurarDialogoGuardar(*dialogo);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
  }
  // It opens where the previous recording of this run went, else where a person keeps sounds;
  // never in the folder the program happened to be started from.
  if (!FUltimoNombre.isEmpty()) {
    dialogo->selectFile(FUltimoNombre);
  } else {
    dialogo->setDirectory(QFile::decodeName(tirsolet::platform::SoundsFolder().c_str()));
  }
  // Its parent is hidden: the dialog is centred on the screen instead.
  dialogo->adjustSize();
  CentrarEnPantalla(dialogo);

  FGuardado.EsperarRespuesta(archivo);
  if (EjecutarDialogoGuardar) {
    MostrarAvisoAlGuardar();
    int respuesta = QDialog::Rejected;
    try {
      respuesta = EjecutarDialogoGuardar(*dialogo);
    } catch (...) {
      FGuardado.Contestada(archivo);
      if (propio) FGuardado.SoltarDialogo(); else dialogo->deleteLater();
      throw;
    }
    const QString elegido = NombreElegido(*dialogo);
    if (propio) FGuardado.SoltarDialogo(); else dialogo->deleteLater();
    DialogoGuardarContestado(archivo, alCancelar, std::move(despues), respuesta, elegido);
    return;
  }
  connect(
      dialogo, &QDialog::finished, this,
      [this, dialogo, propio, archivo, alCancelar, despues](int respuesta) {
        if (propio) FGuardado.SoltarDialogo();
        // A name typed fast may leave the name field's completion list open behind the dialog,
        // holding the pointer: it goes with the dialog.
        for (QCompleter* completado : dialogo->findChildren<QCompleter*>()) {
          if (completado->popup() != nullptr) completado->popup()->hide();
        }
        const QString elegido = NombreElegido(*dialogo);
        ConErroresMostrados([&] {
          DialogoGuardarContestado(archivo, alCancelar, despues, respuesta, elegido);
        });
      },
      Qt::SingleShotConnection);
  // Modal to its own window only: the tray icon, its menu and the other windows keep working.
  dialogo->open();
  MostrarAvisoAlGuardar();
}

void TformPrincipal::AjustarSelectorNativo() {
  // Where Qt shows GTK's file chooser (its GTK platform theme is loaded), the chooser is made to
  // fit the screen.
  if (!tirsolet::platform::IsLibraryLoaded("libqgtk3.so")) return;
  const QScreen* pantalla = QGuiApplication::primaryScreen();
  if (pantalla == nullptr) return;
  const QRect area = pantalla->availableGeometry();
  if (!AjustarSelectorGtk({area.x(), area.y(), area.width(), area.height()}))
    std::fprintf(stderr, "Tirsolet: no se pudo ajustar el tamaño del diálogo de guardar\n");
}

void TformPrincipal::MostrarAvisoAlGuardar() {
  const QString aviso = FGuardado.TomarAviso();
  if (!aviso.isEmpty()) Mensaje(aviso);
}

void TformPrincipal::DialogoGuardarContestado(const std::string& archivo, TAlCancelar alCancelar,
                                              std::function<void()> despues, int respuesta,
                                              QString elegido) {
  elegido = NombreFinal(elegido);
  if (respuesta != QDialog::Accepted) elegido.clear();
  if (elegido.isEmpty() || !ExisteRuta(elegido)) {
    ResolverGrabacion(archivo, alCancelar, std::move(despues), elegido);
    return;
  }
  // Asked here about the exact name the file gets, whatever the dialog asked before.
  Preguntar(QStringLiteral("%1 ya existe.\n¿Quiere reemplazarlo?").arg(QFileInfo(elegido).fileName()),
            false, [this, archivo, alCancelar, despues, elegido](std::optional<bool> reemplazar) {
              if (reemplazar.value_or(false)) {
                ResolverGrabacion(archivo, alCancelar, despues, elegido);
                return;
              }
              // Back to the dialog, as after any other second thought.
              FUltimoNombre = elegido;
              FGuardado.Contestada(archivo);
              GuardarGrabacion(archivo, alCancelar, despues);
            });
}

void TformPrincipal::ResolverGrabacion(const std::string& archivo, TAlCancelar alCancelar,
                                       std::function<void()> despues, const QString& destino) {
  if (!destino.isEmpty()) {
    FUltimoNombre = destino;
    // The file held open is saved, whatever became of its name.
    const tirsolet::platform::TMoveResult resultado = tirsolet::platform::MoveOpenFileTo(
        FGuardado.Descriptor(archivo), archivo, QFile::encodeName(destino).toStdString());
    if (!resultado.Moved) {
      QString donde;
      try {
        donde = RutaVisible(ConservarConNombre(archivo));
      } catch (const std::exception& error) {
        donde = QStringLiteral("el programa mientras siga abierto (%1)")
                    .arg(QString::fromUtf8(error.what()));
      }
      Mensaje(QStringLiteral("No se pudo guardar la grabación (%1). La grabación sigue en %2")
                  .arg(QString::fromUtf8(resultado.Error.c_str()), donde));
    } else {
      FGuardado.Soltar(archivo);
      if (!resultado.Error.empty()) {
        Mensaje(QStringLiteral("La grabación se guardó, pero %1")
                    .arg(QString::fromUtf8(resultado.Error.c_str())));
      }
    }
  } else if (alCancelar == TAlCancelar::Borrar) {
    // Only the recording's own name goes: a file that took it stays.
    if (const int error = RemoveNameOf(archivo, FGuardado.Descriptor(archivo))) {
      Mensaje(QStringLiteral("No se pudo borrar la grabación descartada %1: %2")
                  .arg(RutaVisible(archivo), QString::fromUtf8(std::strerror(error))));
    } else {
      FGuardado.Soltar(archivo);
    }
  }
  FGuardado.Contestada(archivo);
  if (despues) despues();
  if (FGuardado.SalirSiListo()) TerminarPrograma();
}

void TformPrincipal::Preguntar(const QString& texto, bool siPredeterminado,
                               std::function<void(std::optional<bool>)> respuesta) {
  if (ResponderPregunta) {
    respuesta(ResponderPregunta(texto));
    return;
  }
  auto* caja = new TPregunta(texto);
  caja->setDefaultButton(siPredeterminado ? QMessageBox::Yes : QMessageBox::No);
  caja->setAttribute(Qt::WA_DeleteOnClose);
  caja->setWindowModality(Qt::NonModal);
  connect(
      caja, &QMessageBox::finished, this,
      [this, caja, respuesta](int) {
        const std::optional<bool> si =
            caja->Cerrada()
                ? std::nullopt
                : std::optional<bool>(caja->clickedButton() == caja->button(QMessageBox::Yes));
        ConErroresMostrados([&] { respuesta(si); });
      },
      Qt::SingleShotConnection);
  caja->show();
  ColocarCaja(caja);
  caja->raise();
  caja->activateWindow();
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
  const QString motivo = error == ENOSPC || error == EDQUOT
                             ? QStringLiteral("el disco está lleno")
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
  if (MostrarMensaje) {
    MostrarMensaje(texto);
  } else if (FCajaAudioPerdido) {
    FCajaAudioPerdido->setText(texto);
    FCajaAudioPerdido->adjustSize();
    ColocarCaja(FCajaAudioPerdido);
  } else {
    FCajaAudioPerdido = MostrarMensajeSimple(nullptr, texto);
  }
}

// ---- Interrupted recordings -----------------------------------------------------------------

namespace {

// How many problems a report names; the others are counted.
constexpr size_t kProblemasNombrados = 5;

}  // namespace

void TformPrincipal::OfrecerGrabacionesInterrumpidas() {
  const std::string directorio = CarpetaGrabaciones();
  std::vector<std::string> problemas;
  auto pendientes = std::make_shared<std::vector<std::pair<std::string, uint32_t>>>();
  // One file open at a time: a folder full of files never runs out of descriptors.
  tirsolet::platform::VisitOrphans(
      directorio,
      [&](TLockedFile& huerfano) {
        const TWaveRepairResult reparada = RepairWaveFile(huerfano.Fd.Get());
        switch (reparada.Status) {
          case TWaveRepairStatus::Repaired:
            pendientes->emplace_back(huerfano.Path, static_cast<uint32_t>(std::min<uint64_t>(
                                                        reparada.DurationMs, UINT32_MAX)));
            FGuardado.Bloquear(huerfano.Path, std::move(huerfano.Fd));
            break;
          case TWaveRepairStatus::Empty:
            // Cut before its first buffer: nothing was recorded, nothing to offer.
            if (const int error = RemoveNameOf(huerfano.Path, huerfano.Fd.Get()))
              problemas.push_back(huerfano.Path + ": " + std::strerror(error));
            break;
          case TWaveRepairStatus::TooShort:
            // Left as they are, never deleted.
            problemas.push_back(huerfano.Path + ": demasiado corto para ser una grabación");
            break;
          case TWaveRepairStatus::NotOurs:
            problemas.push_back(huerfano.Path + ": no es una grabación de Tirsolet");
            break;
          case TWaveRepairStatus::IoError:
            problemas.push_back(huerfano.Path + ": " + std::strerror(reparada.Error));
            break;
        }
      },
      &problemas);
  if (!problemas.empty()) {
    // The first few by name, the others counted, so that the box fits on the screen.
    QString lista;
    const size_t nombrados = std::min(problemas.size(), kProblemasNombrados);
    for (size_t i = 0; i < nombrados; ++i) {
      std::fprintf(stderr, "Tirsolet: no se recuperó %s\n", problemas[i].c_str());
      lista += QStringLiteral("\n") + QString::fromUtf8(problemas[i].c_str());
    }
    if (problemas.size() > nombrados) {
      const size_t otros = problemas.size() - nombrados;
      std::fprintf(stderr, "Tirsolet: y %zu más en %s\n", otros, directorio.c_str());
      lista += QStringLiteral("\ny %1 más").arg(otros);
    }
    Mensaje(QStringLiteral("No se pudieron recuperar estos archivos de la carpeta de grabaciones; "
                           "quedan allí sin cambios:") +
            lista);
  }
  OfrecerSiguiente(pendientes);
}

void TformPrincipal::OfrecerSiguiente(
    std::shared_ptr<std::vector<std::pair<std::string, uint32_t>>> pendientes) {
  if (pendientes->empty()) return;
  const auto [archivo, milisegundos] = pendientes->front();
  pendientes->erase(pendientes->begin());
  const QString texto =
      QStringLiteral("Se encontró una grabación que no se llegó a guardar (%1 segs.). ¿Quiere "
                     "guardarla?")
          .arg(QString::fromStdString(MillisecondsToText(milisegundos, tfAutoHundredths)));
  Preguntar(texto, true, [this, archivo, pendientes](std::optional<bool> guardar) {
    const auto siguiente = [this, pendientes] { OfrecerSiguiente(pendientes); };
    if (guardar.value_or(false)) {
      // Cancel keeps it for the next start.
      GuardarGrabacion(archivo, TAlCancelar::Conservar, siguiente);
      return;
    }
    if (!guardar) {
      // Closed without an answer: kept for the next start, as after a cancelled dialog.
      siguiente();
      return;
    }
    if (const int error = RemoveNameOf(archivo, FGuardado.Descriptor(archivo))) {
      Mensaje(QStringLiteral("No se pudo borrar la grabación descartada %1: %2")
                  .arg(RutaVisible(archivo), QString::fromUtf8(std::strerror(error))));
    } else {
      FGuardado.Soltar(archivo);
    }
    siguiente();
  });
}

std::string TformPrincipal::ConservarConNombre(const std::string& archivo) {
  const int fd = FGuardado.Descriptor(archivo);
  if (fd < 0 || tirsolet::platform::IsNameOf(archivo, fd)) return archivo;
  TLockedFile copia =
      tirsolet::platform::CopyIntoNewInProgressFile(fd, tirsolet::platform::InProgressFolder());
  FGuardado.Soltar(archivo);
  const std::string ruta = copia.Path;
  FGuardado.Bloquear(ruta, std::move(copia.Fd));
  return ruta;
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
