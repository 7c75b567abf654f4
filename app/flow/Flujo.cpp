// SPDX-License-Identifier: GPL-3.0-or-later
// The flow: start-up, the tray's commands, the recording commands and the recorder's events, and
// the end of the program.
#include "app/flow/Flujo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/flow/Textos.h"
#include "capture/WaveRecorders.h"
#include "platform/InProgressFile.h"
#include "wave/WaveUtils.h"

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

}  // namespace

TFlujo::TFlujo(TVista& vista) : FVista(vista), FGrabador(std::make_unique<TStockAudioRecorder>()) {
  FGrabador->OnActivate = [this](TObject* sender) { GrabadorActivate(sender); };
  FGrabador->OnDeactivate = [this](TObject* sender) { GrabadorDeactivate(sender); };
  FGrabador->OnLevel = [this](TObject* sender, int32_t level) { GrabadorLevel(sender, level); };
  FGrabador->OnError = [this](TObject* sender) { GrabadorError(sender); };
  // An error that leaves the handling of a device notification is shown as any other.
  SetApplicationExceptionHandler(
      [this](TObject*, const std::exception& error) { FVista.MostrarError(error.what()); });
}

TFlujo::~TFlujo() {
  SetApplicationExceptionHandler(nullptr);
  // The view may go with the program: a recording still open is finished into its file without
  // calling back.
  FGrabador->OnActivate = nullptr;
  FGrabador->OnDeactivate = nullptr;
  FGrabador->OnLevel = nullptr;
  FGrabador->OnError = nullptr;
  FGrabador.reset();
}

void TFlujo::ConErrores(const std::function<void()>& paso) {
  try {
    paso();
  } catch (const std::exception& error) {
    FVista.MostrarError(error.what());
  }
}

std::string TFlujo::CarpetaGrabaciones() {
  try {
    return tirsolet::platform::InProgressFolder();
  } catch (const EInProgressFileError& error) {
    // Said on standard error too, beside the box of the error.
    std::fprintf(stderr, "Tirsolet: %s\n", error.what());
    throw;
  }
}

// ---- Start-up -------------------------------------------------------------------------------

void TFlujo::Iniciar() {
  try {
    LlenarListaFormatos();
    LeerInicioAutomatico();
  } catch (const std::exception& error) {
    FVista.MostrarError(error.what());
    return;
  }
  MostrarGloboInicio();
}

void TFlujo::MostrarGloboInicio() {
  FVista.MostrarGlobo(kTituloGlobo, kTextoGlobo, kDuracionGlobo);
}

void TFlujo::AvisarSinGuardia(const std::string& motivo) {
  FVista.Mensaje(textos::SinGuardia(motivo));
}

// ---- The tray -------------------------------------------------------------------------------

void TFlujo::Opciones() { FVista.MostrarOpciones(); }

void TFlujo::AcercaDe() { FVista.MostrarAcercaDe(); }

void TFlujo::Salir() {
  ConErrores([this] {
    if (FGrabador->Active()) DetenerYGuardar();
    // With a save dialog still open, the program ends once the last one is answered.
    if (FGuardado.PedirSalida()) TerminarPrograma();
  });
}

void TFlujo::TerminarPrograma() {
  FGuardado.Terminar();
  FVista.TerminarPrograma();
}

void TFlujo::Grabar() {
  ConErrores([this] { ComenzarGrabacion(); });
}

void TFlujo::DobleClic() {
  ConErrores([this] {
    if (FGrabador->Active()) return;
    ComenzarGrabacion();
  });
}

// ---- The progress window --------------------------------------------------------------------

void TFlujo::AlternarPausa() {
  ConErrores([this] {
    if (FGrabador->Active()) FGrabador->SetPaused(!FGrabador->Paused());
    FVista.MostrarPausa(FGrabador->Active() && FGrabador->Paused());
  });
}

void TFlujo::Detener() {
  ConErrores([this] {
    if (FGrabador->Paused()) {
      // The next recording does not open paused, and opens with "Pausar" visible.
      FVista.MostrarPausa(false);
      if (FGrabador->Active()) FGrabador->SetPaused(false);
    }
    if (FGrabador->Active()) DetenerYGuardar();
  });
}

// ---- Recording ------------------------------------------------------------------------------

void TFlujo::ComenzarGrabacion() {
  TLockedFile archivo = tirsolet::platform::CreateInProgressFile(CarpetaGrabaciones());
  FArchivoTemporal = archivo.Path;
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
    comenzada = FGrabador->StartStreamRecording(
        new TFileStream(paraGrabar.Release(), FArchivoTemporal), true);
  } catch (...) {
    RemoveNameOf(FArchivoTemporal, FGuardado.Descriptor(FArchivoTemporal));
    FGuardado.Soltar(FArchivoTemporal);
    throw;
  }
  // A device that did not open leaves only an empty WAV header behind (its error has been
  // reported through OnError): nothing worth keeping.
  if (!comenzada && !FGrabador->Active()) {
    RemoveNameOf(FArchivoTemporal, FGuardado.Descriptor(FArchivoTemporal));
    FGuardado.Soltar(FArchivoTemporal);
  }
}

void TFlujo::DetenerYGuardar() {
  const std::string archivo = FArchivoTemporal;
  FGuardado.ComenzarDetencion();
  try {
    FGrabador->StopRecording();
  } catch (...) {
    FGuardado.TerminarDetencion();
    throw;
  }
  FGuardado.TerminarDetencion();
  GuardarGrabacion(archivo);
}

// ---- The recorder's notifications and events ------------------------------------------------

tirsolet::platform::TWaitHandle TFlujo::AvisosPendientes() const {
  return FGrabador->CallbackQueue().WakeFd();
}

void TFlujo::AtenderAvisos() {
  ConErrores([this] { FGrabador->CallbackQueue().DispatchPending(); });
}

void TFlujo::GrabadorActivate(TObject*) {
  FGuardado.Abierta(FArchivoTemporal);
  FVista.MostrarProgreso();
  FVista.HabilitarEntradas(false);
}

void TFlujo::GrabadorLevel(TObject*, int32_t Level) {
  FVista.MostrarNivel(Level, FGrabador->Position());
}

void TFlujo::GrabadorDeactivate(TObject*) {
  FVista.OcultarProgreso();
  FVista.HabilitarEntradas(true);
  const bool porDetener = FGuardado.Deteniendo();
  const std::string archivo = FGuardado.Cerrada();
  if (!porDetener && FGrabador->Paused()) {
    // Ended on its own while paused: as "Detener" does, the next recording does not open paused.
    FVista.MostrarPausa(false);
    FGrabador->SetPaused(false);
  }
  if (!archivo.empty()) {
    // The recording ended without "Detener" (the device failed): it is offered for saving
    // all the same, once the device's notification has been handled.
    FVista.MasTarde([this, archivo] { ConErrores([&] { GuardarGrabacion(archivo); }); });
  }
}

void TFlujo::GrabadorError(TObject*) {
  if (FGrabador->LastError() == WAVERR_DATALOST) {
    AvisarAudioPerdido();
    return;
  }
  if (!FGrabador->WriteFailed()) {
    FVista.Mensaje(textos::kErrorImprevisto);
    return;
  }
  // The file could not take more: the recorder stops by itself and the recording goes to the
  // save dialog with everything written so far. Shown with that dialog, above it.
  FGuardado.AvisarAlGuardar(
      textos::EscrituraFallida(FGrabador->LastWriteError(), FArchivoTemporal));
}

void TFlujo::AvisarAudioPerdido() {
  const TWaveAudioIn::TLostAudio perdido = FGrabador->LastLostAudio();
  const std::string linea = textos::AudioPerdido(perdido.Ms, perdido.AtMs);
  if (FCajaAudioPerdido == 0) {
    FAudioPerdido.clear();
    FAudioPerdidoMs = 0;
  }
  FAudioPerdido.push_back(linea);
  FAudioPerdidoMs += perdido.Ms;
  const std::string texto = textos::InformeAudioPerdido(FAudioPerdido, FAudioPerdidoMs);
  // One box gathers the stretches while it is open.
  if (FCajaAudioPerdido == 0 || !FVista.CambiarMensaje(FCajaAudioPerdido, texto)) {
    if (FCajaAudioPerdido != 0) {
      // Closed meanwhile: a new box, with this stretch only.
      FAudioPerdido.assign(1, linea);
      FAudioPerdidoMs = perdido.Ms;
    }
    FCajaAudioPerdido = FVista.Mensaje(textos::InformeAudioPerdido(FAudioPerdido, FAudioPerdidoMs));
  }
}

// ---- The end of the program -----------------------------------------------------------------

void TFlujo::TerminarAlSalir() {
  std::string fallo;
  FGrabador->OnActivate = nullptr;
  FGrabador->OnDeactivate = nullptr;
  FGrabador->OnLevel = nullptr;
  FGrabador->OnError = [this, &fallo](TObject*) {
    fallo = FGrabador->LastErrorText();
    if (fallo.empty()) fallo = "error " + std::to_string(FGrabador->LastError());
  };
  if (FGrabador->Active()) {
    const std::string archivo = FArchivoTemporal;
    try {
      FGrabador->StopRecording();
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
  FGrabador->OnError = nullptr;
  for (const std::string& archivo : std::vector<std::string>(FGuardado.EsperandoRespuesta()))
    std::fprintf(stderr, "Tirsolet: la grabación queda en %s\n", Conservada(archivo).c_str());
}

std::string TFlujo::Conservada(const std::string& archivo) {
  try {
    return ConservarConNombre(archivo);
  } catch (const std::exception& error) {
    return "ningún archivo (" + std::string(error.what()) + ")";
  }
}
