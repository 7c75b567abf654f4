// SPDX-License-Identifier: GPL-3.0-or-later
// The save flow of the main window: the save dialog of a stopped recording, the question before
// a file is replaced, the move to the chosen name or the deletion of a discarded recording; and
// the offer of the recordings that an earlier run left unsaved.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Aplicacion.h"
#include "app/Cuadros.h"
#include "app/DialogoGuardar.h"
#include "app/SelectorGtk.h"
#include "app/Uprincipal.h"
#include "app/VentanaComun.h"
#include "platform/InProgressFile.h"
#include "platform/LoadedLibrary.h"
#include "platform/MoveFile.h"
#include "platform/UserFolders.h"
#include "wave/WaveRepair.h"
#include "wave/WaveUtils.h"

using tirsolet::platform::RemoveNameOf;
using tirsolet::platform::TLockedFile;

void TformPrincipal::ConfigurarDialogoGuardar(QFileDialog& dialogo) const {
  dialogo.setWindowTitle(QStringLiteral(" Eliga dónde quiere guardar el archivo de sonido"));
  dialogo.setAcceptMode(QFileDialog::AcceptSave);
  dialogo.setFileMode(QFileDialog::AnyFile);
  dialogo.setNameFilter(QStringLiteral("Archivos de sonido (*.wav)"));
  dialogo.setDefaultSuffix(QStringLiteral("wav"));
  dialogo.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialogo.setSizeGripEnabled(true);
}

namespace {

// The name the recording is saved under: the default suffix is added to a name typed without
// one, whichever dialog the platform gave (some add it only after their own overwrite check).
QString NombreFinal(const QString& elegido) {
  if (elegido.isEmpty() || !QFileInfo(elegido).suffix().isEmpty()) return elegido;
  return elegido + QStringLiteral(".wav");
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
  AbrirDialogoArchivo(
      dialogo, this, [this, dialogo, propio, archivo, alCancelar, despues](bool aceptado) {
        if (propio) {
          FGuardado.SoltarDialogo();
        } else {
          dialogo->deleteLater();
        }
        DialogoGuardarContestado(archivo, alCancelar, despues, aceptado, NombreElegido(*dialogo));
      });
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
                                              std::function<void()> despues, bool aceptado,
                                              QString elegido) {
  elegido = NombreFinal(elegido);
  if (!aceptado) elegido.clear();
  if (elegido.isEmpty() ||
      !tirsolet::platform::PathExists(QFile::encodeName(elegido).toStdString())) {
    ResolverGrabacion(archivo, alCancelar, std::move(despues), elegido);
    return;
  }
  // Asked here about the exact name the file gets, whatever the dialog asked before.
  TOpcionesPregunta opciones;
  opciones.SiPredeterminado = false;
  Preguntar(
      QStringLiteral("%1 ya existe.\n¿Quiere reemplazarlo?").arg(QFileInfo(elegido).fileName()),
      opciones, this, [this, archivo, alCancelar, despues, elegido](TRespuesta reemplazar) {
        if (reemplazar == TRespuesta::Si) {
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
    BorrarDescartada(archivo);
  }
  FGuardado.Contestada(archivo);
  if (despues) despues();
  if (FGuardado.SalirSiListo()) TerminarPrograma();
}

void TformPrincipal::BorrarDescartada(const std::string& archivo) {
  // Only the recording's own name goes: a file that took it stays.
  if (const int error = RemoveNameOf(archivo, FGuardado.Descriptor(archivo))) {
    Mensaje(QStringLiteral("No se pudo borrar la grabación descartada %1: %2")
                .arg(RutaVisible(archivo), QString::fromUtf8(std::strerror(error))));
  } else {
    FGuardado.Soltar(archivo);
  }
}

void TformPrincipal::Mensaje(const QString& texto) { MostrarMensaje(texto); }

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
      QStringLiteral(
          "Se encontró una grabación que no se llegó a guardar (%1 segs.). ¿Quiere "
          "guardarla?")
          .arg(QString::fromStdString(MillisecondsToText(milisegundos, tfAutoHundredths)));
  Preguntar(texto, {}, this, [this, archivo, pendientes](TRespuesta guardar) {
    const auto siguiente = [this, pendientes] { OfrecerSiguiente(pendientes); };
    if (guardar == TRespuesta::Si) {
      // Cancel keeps it for the next start.
      GuardarGrabacion(archivo, TAlCancelar::Conservar, siguiente);
      return;
    }
    if (guardar == TRespuesta::Ninguna) {
      // Closed without an answer: kept for the next start, as after a cancelled dialog.
      siguiente();
      return;
    }
    BorrarDescartada(archivo);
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
