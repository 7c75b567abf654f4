// SPDX-License-Identifier: GPL-3.0-or-later
// The save flow: the save dialog of a stopped recording, the question before a file is replaced,
// the move to the chosen name or the deletion of a discarded recording; and the offer of the
// recordings that an earlier run left unsaved.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/flow/Flujo.h"
#include "app/flow/Textos.h"
#include "platform/InProgressFile.h"
#include "platform/MoveFile.h"
#include "platform/UserFolders.h"
#include "wave/WaveRepair.h"

using tirsolet::platform::RemoveNameOf;
using tirsolet::platform::TLockedFile;

namespace {

const char* const kExtension = "wav";

// How many problems a report names; the others are counted.
constexpr size_t kProblemasNombrados = 5;

// `ruta` in the nearest of its folders that still exists (the one tried may have been deleted
// meanwhile), so that the dialog opens as close as it can to where the user was.
std::string EnCarpetaExistente(const std::string& ruta) {
  const std::string nombre = textos::NombreDeArchivo(ruta);
  std::string carpeta = ruta.substr(0, ruta.size() - nombre.size());
  while (carpeta.size() > 1) {
    carpeta.pop_back();  // its separator
    if (tirsolet::platform::PathExists(carpeta)) return carpeta + ruta[carpeta.size()] + nombre;
    carpeta.resize(carpeta.size() - textos::NombreDeArchivo(carpeta).size());
  }
  return ruta;
}

}  // namespace

void TFlujo::GuardarGrabacion(const std::string& archivo, TAlCancelar alCancelar,
                              std::function<void()> despues, const std::string& propuesto) {
  TPeticionNombre peticion;
  peticion.Titulo = " Eliga dónde quiere guardar el archivo de sonido";
  peticion.Filtro = "Archivos de sonido";
  peticion.Patron = "*.wav";
  peticion.Extension = kExtension;
  // It opens where the previous recording of this run went, else where a person keeps sounds;
  // never in the folder the program happened to be started from.
  peticion.Propuesto = propuesto.empty() ? EnCarpetaExistente(FUltimoNombre) : propuesto;
  if (peticion.Propuesto.empty()) peticion.Carpeta = tirsolet::platform::SoundsFolder();

  FGuardado.EsperarRespuesta(archivo);
  FVista.PedirNombre(peticion, [this, archivo, alCancelar, despues](bool aceptado,
                                                                    const std::string& elegido) {
    ConErrores([&] { DialogoGuardarContestado(archivo, alCancelar, despues, aceptado, elegido); });
  });
  // The notice of a recording that stopped because its file could not grow, once its save
  // dialog is up.
  const std::string aviso = FGuardado.TomarAviso();
  if (!aviso.empty()) FVista.Mensaje(aviso);
}

void TFlujo::DialogoGuardarContestado(const std::string& archivo, TAlCancelar alCancelar,
                                      std::function<void()> despues, bool aceptado,
                                      std::string elegido) {
  elegido = aceptado ? textos::NombreFinal(elegido, kExtension) : std::string();
  if (elegido.empty() || !tirsolet::platform::PathExists(elegido)) {
    ResolverGrabacion(archivo, alCancelar, std::move(despues), elegido);
    return;
  }
  // Asked here about the exact name the file gets, whatever the dialog asked before.
  FVista.Preguntar(textos::PreguntaReemplazar(textos::NombreDeArchivo(elegido)), false,
                   [this, archivo, alCancelar, despues, elegido](TRespuesta reemplazar) {
                     ConErrores([&] {
                       if (reemplazar == TRespuesta::Si) {
                         ResolverGrabacion(archivo, alCancelar, despues, elegido);
                         return;
                       }
                       // Back to the dialog, as after any other second thought.
                       FUltimoNombre = elegido;
                       FGuardado.Contestada(archivo);
                       GuardarGrabacion(archivo, alCancelar, despues);
                     });
                   });
}

void TFlujo::ResolverGrabacion(const std::string& archivo, TAlCancelar alCancelar,
                               std::function<void()> despues, const std::string& destino) {
  if (!destino.empty()) {
    FUltimoNombre = destino;
    // The file held open is saved, whatever became of its name.
    const tirsolet::platform::TMoveResult resultado =
        tirsolet::platform::MoveOpenFileTo(FGuardado.Descriptor(archivo), archivo, destino);
    if (!resultado.Moved) {
      ReintentarGuardado(archivo, alCancelar, std::move(despues), resultado.Error, resultado.Code);
      return;
    }
    FGuardado.Soltar(archivo);
    if (!resultado.Error.empty()) FVista.Mensaje("La grabación se guardó, pero " + resultado.Error);
  } else if (alCancelar == TAlCancelar::Preguntar) {
    PreguntarSiDescartar(archivo, std::move(despues));
    return;
  } else if (alCancelar == TAlCancelar::Borrar) {
    BorrarDescartada(archivo);
  }
  GrabacionResuelta(archivo, despues);
}

void TFlujo::ReintentarGuardado(const std::string& archivo, TAlCancelar alCancelar,
                                std::function<void()> despues, const std::string& error,
                                int codigo) {
  // The dialog comes back, in the folder tried, until the recording is saved or the user
  // discards it; the box that says why and where the recording is comes after it, so that it
  // stands above the dialog it explains.
  const TConservada conservada = ConservarYDecirDonde(archivo);
  FGuardado.Contestada(archivo);
  GuardarGrabacion(conservada.Archivo,
                   alCancelar == TAlCancelar::Borrar ? TAlCancelar::Preguntar : alCancelar,
                   std::move(despues));
  FVista.Mensaje(textos::GuardadoFallido(error, codigo, conservada.Donde));
}

void TFlujo::PreguntarSiDescartar(const std::string& archivo, std::function<void()> despues) {
  // The recording waits for this answer as it waited for the dialog's: an exit waits too.
  const TConservada conservada = ConservarYDecirDonde(archivo);
  if (conservada.Archivo != archivo) {
    FGuardado.Contestada(archivo);
    FGuardado.EsperarRespuesta(conservada.Archivo);
  }
  FVista.Preguntar(textos::PreguntaDescartar(conservada.Donde), false,
                   [this, archivo = conservada.Archivo, despues](TRespuesta descartar) {
                     ConErrores([&] {
                       // Only an explicit yes deletes it; else it is offered at the next start.
                       if (descartar == TRespuesta::Si) BorrarDescartada(archivo);
                       GrabacionResuelta(archivo, despues);
                     });
                   });
}

void TFlujo::GrabacionResuelta(const std::string& archivo, const std::function<void()>& despues) {
  FGuardado.Contestada(archivo);
  if (despues) despues();
  if (FGuardado.SalirSiListo()) TerminarPrograma();
}

void TFlujo::BorrarDescartada(const std::string& archivo) {
  // Only the recording's own name goes: a file that took it stays.
  if (const int error = RemoveNameOf(archivo, FGuardado.Descriptor(archivo))) {
    FVista.Mensaje("No se pudo borrar la grabación descartada " + archivo + ": " +
                   std::strerror(error));
  } else {
    FGuardado.Soltar(archivo);
  }
}

std::string TFlujo::ConservarConNombre(const std::string& archivo) {
  const int fd = FGuardado.Descriptor(archivo);
  if (fd < 0 || tirsolet::platform::IsNameOf(archivo, fd)) return archivo;
  TLockedFile copia =
      tirsolet::platform::CopyIntoNewInProgressFile(fd, tirsolet::platform::InProgressFolder());
  FGuardado.Soltar(archivo);
  const std::string ruta = copia.Path;
  FGuardado.Bloquear(ruta, std::move(copia.Fd));
  return ruta;
}

TFlujo::TConservada TFlujo::ConservarYDecirDonde(const std::string& archivo) {
  try {
    const std::string ruta = ConservarConNombre(archivo);
    return {ruta, ruta};
  } catch (const std::exception& error) {
    return {archivo, "el programa mientras siga abierto (" + std::string(error.what()) + ")"};
  }
}

// ---- Interrupted recordings -----------------------------------------------------------------

std::string TFlujo::PropuestoPara(const TInterrumpida& grabacion) const {
  const std::string nombre = textos::NombreInterrumpida(grabacion.Comienzo);
  if (nombre.empty()) return {};
  const std::string ultimo = EnCarpetaExistente(FUltimoNombre);
  if (!ultimo.empty())
    return ultimo.substr(0, ultimo.size() - textos::NombreDeArchivo(ultimo).size()) + nombre;
#ifdef _WIN32
  return tirsolet::platform::SoundsFolder() + "\\" + nombre;
#else
  return tirsolet::platform::SoundsFolder() + "/" + nombre;
#endif
}

void TFlujo::OfrecerGrabacionesInterrumpidas() {
  ConErrores([this] {
    const std::string directorio = CarpetaGrabaciones();
    std::vector<std::string> problemas;
    auto pendientes = std::make_shared<std::vector<TInterrumpida>>();
    // One file open at a time: a folder full of files never runs out of descriptors.
    tirsolet::platform::VisitOrphans(
        directorio,
        [&](TLockedFile& huerfano) {
          const TWaveRepairResult reparada = RepairWaveFile(huerfano.Fd.Get());
          switch (reparada.Status) {
            case TWaveRepairStatus::Repaired: {
              const auto ms =
                  static_cast<uint32_t>(std::min<uint64_t>(reparada.DurationMs, UINT32_MAX));
              // Written last when it was cut off: it began its length before. The repair keeps
              // that time, for the next start to tell.
              const int64_t comienzo =
                  huerfano.LastWritten > 0 ? huerfano.LastWritten - ms / 1000 : 0;
              if (huerfano.LastWritten > 0) {
                if (const int error = tirsolet::platform::KeepLastWritten(huerfano))
                  std::fprintf(stderr, "Tirsolet: %s no conserva su hora: %s\n",
                               huerfano.Path.c_str(), std::strerror(error));
              }
              pendientes->push_back({huerfano.Path, ms, comienzo});
              FGuardado.Bloquear(huerfano.Path, std::move(huerfano.Fd));
              break;
            }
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
    // What could not be recovered goes with the offer, in the same box: nothing hides it.
    std::string informe;
    if (!problemas.empty()) {
      // The first few by name, the others counted, so that the box fits on the screen.
      informe =
          "No se pudieron recuperar estos archivos de la carpeta de grabaciones; quedan allí sin "
          "cambios:";
      const size_t nombrados = std::min(problemas.size(), kProblemasNombrados);
      for (size_t i = 0; i < nombrados; ++i) {
        std::fprintf(stderr, "Tirsolet: no se recuperó %s\n", problemas[i].c_str());
        informe += "\n" + problemas[i];
      }
      if (problemas.size() > nombrados) {
        const size_t otros = problemas.size() - nombrados;
        std::fprintf(stderr, "Tirsolet: y %zu más en %s\n", otros, directorio.c_str());
        informe += "\ny " + std::to_string(otros) + " más";
      }
    }
    if (pendientes->empty()) {
      if (!informe.empty()) FVista.Mensaje(informe);
    } else if (pendientes->size() == 1) {
      OfrecerUna(pendientes->front(), informe);
    } else {
      OfrecerVarias(pendientes, informe);
    }
  });
}

void TFlujo::OfrecerUna(const TInterrumpida& grabacion, const std::string& informe) {
  FVista.Preguntar(
      textos::ConInforme(informe,
                         textos::PreguntaInterrumpida(grabacion.Milisegundos, grabacion.Comienzo)),
      true, [this, grabacion](TRespuesta guardar) {
        ConErrores([&] {
          const std::string& archivo = grabacion.Archivo;
          // Cancel in the dialog keeps it for the next start.
          if (guardar == TRespuesta::Si)
            GuardarGrabacion(archivo, TAlCancelar::Conservar, {}, PropuestoPara(grabacion));
          if (guardar == TRespuesta::No) BorrarDescartada(archivo);
          // Closed without an answer: kept for the next start, as after a
          // cancelled dialog.
        });
      });
}

void TFlujo::OfrecerVarias(const TPendientes& pendientes, const std::string& informe) {
  std::vector<std::string> filas;
  filas.reserve(pendientes->size());
  for (const TInterrumpida& grabacion : *pendientes)
    filas.push_back(textos::FilaInterrumpida(grabacion.Milisegundos, grabacion.Comienzo));
  FVista.ElegirDestinos(textos::ConInforme(informe, textos::ListaInterrumpidas(pendientes->size())),
                        filas, [this, pendientes](std::vector<TDestino> destinos) {
                          ConErrores([&] { DestinosElegidos(pendientes, destinos); });
                        });
}

void TFlujo::DestinosElegidos(const TPendientes& pendientes,
                              const std::vector<TDestino>& destinos) {
  // Closed without an answer: every one kept for the next start.
  if (destinos.size() != pendientes->size()) return;
  auto aGuardar = std::make_shared<std::vector<TInterrumpida>>();
  for (size_t i = 0; i < destinos.size(); ++i) {
    if (destinos[i] == TDestino::Borrar) BorrarDescartada((*pendientes)[i].Archivo);
    if (destinos[i] == TDestino::Guardar) aGuardar->push_back((*pendientes)[i]);
  }
  GuardarEnSerie(aGuardar);
}

void TFlujo::GuardarEnSerie(TPendientes pendientes) {
  if (pendientes->empty()) return;
  const TInterrumpida grabacion = pendientes->front();
  const std::string archivo = grabacion.Archivo;
  pendientes->erase(pendientes->begin());
  // Each dialog proposes its recording's start as the name: the user sees which one it is about.
  GuardarGrabacion(
      archivo, TAlCancelar::Conservar,
      [this, archivo, pendientes] {
        // Cancel keeps this one and ends the series: the others wait, kept, for the next start.
        if (FGuardado.Bloqueado(archivo)) return;
        FVista.MasTarde([this, pendientes] { ConErrores([&] { GuardarEnSerie(pendientes); }); });
      },
      PropuestoPara(grabacion));
}
