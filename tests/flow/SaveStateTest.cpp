// SPDX-License-Identifier: GPL-3.0-or-later
// The save and exit state, driven by sequences of the events the flow sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "PlatformFiles.h"
#include "TempFolder.h"
#include "app/flow/EstadoGuardado.h"

namespace {

// A descriptor of a file of its own, standing in for a recording's lock.
tirsolet::platform::TFileDescriptor OpenSomeFile() {
  static TempFolder folder;
  static int count = 0;
  return tirsolet::platform::TFileDescriptor(
      platformtest::OpenReadWrite(folder / (std::to_string(++count) + ".wav")));
}

// One event of the flow, with the recording it concerns.
enum class TEvento {
  Comenzar,   // a recording starts: its file is locked and open
  Detener,    // "Detener" or the exit command stop it (our own stop)
  FinSolo,    // the device closed it by itself
  Dialogo,    // a save dialog opens for it
  Contestar,  // its dialog was answered and the recording dealt with
  Guardada,   // moved or deleted: the lock goes
  Salir,      // the exit command
};

struct TPaso {
  TEvento Evento;
  std::string Archivo;
};

struct TCaso {
  const char* Nombre;
  std::vector<TPaso> Pasos;
  // The state afterwards.
  std::vector<std::string> Esperando;
  std::vector<std::string> Bloqueados;
  std::vector<std::string> OfrecidasAlCerrar;  // files that closed by themselves
  bool Saliendo;
  int Salidas;  // how many times an event said "end now"
};

struct TResultado {
  std::vector<std::string> Ofrecidas;
  int Salidas = 0;
};

TResultado Ejecutar(TEstadoGuardado& estado, const std::vector<TPaso>& pasos) {
  TResultado r;
  for (const TPaso& paso : pasos) {
    switch (paso.Evento) {
      case TEvento::Comenzar:
        estado.Bloquear(paso.Archivo, OpenSomeFile());
        estado.Abierta(paso.Archivo);
        break;
      case TEvento::Detener:
        estado.ComenzarDetencion();
        if (!estado.Cerrada().empty()) r.Ofrecidas.push_back("<own stop>");
        estado.TerminarDetencion();
        break;
      case TEvento::FinSolo: {
        const std::string archivo = estado.Cerrada();
        if (!archivo.empty()) r.Ofrecidas.push_back(archivo);
        break;
      }
      case TEvento::Dialogo:
        estado.EsperarRespuesta(paso.Archivo);
        break;
      case TEvento::Contestar:
        estado.Contestada(paso.Archivo);
        if (estado.SalirSiListo()) ++r.Salidas;
        break;
      case TEvento::Guardada:
        estado.Soltar(paso.Archivo);
        break;
      case TEvento::Salir:
        if (estado.PedirSalida()) ++r.Salidas;
        break;
    }
  }
  return r;
}

using E = TEvento;

// clang-format off
const TCaso kCasos[] = {
    {"ExitWhenIdleEndsAtOnce", {{E::Salir, ""}}, {}, {}, {}, true, 1},
    {"StopThenSaveReleasesEverything",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Contestar, "a"},
      {E::Guardada, "a"}},
     {}, {}, {}, false, 0},
    {"ExitWhileTheDialogIsOpenWaitsForTheAnswer",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Salir, ""}},
     {"a"}, {"a"}, {}, false, 0},
    {"TheAnswerAfterAnExitEndsTheProgramOnce",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Salir, ""},
      {E::Contestar, "a"}, {E::Contestar, "a"}},
     {}, {"a"}, {}, true, 1},
    {"ASecondStopGetsADialogOfItsOwn",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Comenzar, "b"},
      {E::Detener, "b"}, {E::Dialogo, "b"}},
     {"a", "b"}, {"a", "b"}, {}, false, 0},
    {"TheSharedDialogIsFreeAgainAfterItsAnswer",
     {{E::Dialogo, "a"}, {E::Dialogo, "b"}, {E::Contestar, "a"}, {E::Dialogo, "c"}},
     {"b", "c"}, {}, {}, false, 0},
    {"ExitWaitsForTheLastOfTwoDialogs",
     {{E::Dialogo, "a"}, {E::Dialogo, "b"}, {E::Salir, ""}, {E::Contestar, "b"}},
     {"a"}, {}, {}, false, 0},
    {"ExitAfterTheLastOfTwoDialogs",
     {{E::Dialogo, "a"}, {E::Dialogo, "b"}, {E::Salir, ""}, {E::Contestar, "b"},
      {E::Contestar, "a"}},
     {}, {}, {}, true, 1},
    {"ARecordingThatEndsByItselfIsOffered",
     {{E::Comenzar, "a"}, {E::FinSolo, ""}, {E::FinSolo, ""}},
     {}, {"a"}, {"a"}, false, 0},
    {"OurOwnStopOffersNothing",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::FinSolo, ""}},
     {}, {"a"}, {}, false, 0},
    {"ASecondThoughtAsksAgainAboutTheSameRecording",
     {{E::Dialogo, "a"}, {E::Contestar, "a"}, {E::Dialogo, "a"}, {E::Salir, ""}},
     {"a"}, {}, {}, false, 0},
};
// clang-format on

// A failing case is printed by its name.
void PrintTo(const TCaso& caso, std::ostream* out) { *out << caso.Nombre; }

class SaveStateSequence : public testing::TestWithParam<TCaso> {};

TEST_P(SaveStateSequence, FollowsTheEvents) {
  const TCaso& caso = GetParam();
  TEstadoGuardado estado;
  const TResultado r = Ejecutar(estado, caso.Pasos);
  EXPECT_EQ(estado.EsperandoRespuesta(), caso.Esperando);
  for (const char* archivo : {"a", "b", "c"}) {
    const bool esperado = std::count(caso.Bloqueados.begin(), caso.Bloqueados.end(), archivo) != 0;
    EXPECT_EQ(estado.Bloqueado(archivo), esperado) << archivo;
  }
  EXPECT_EQ(r.Ofrecidas, caso.OfrecidasAlCerrar);
  EXPECT_EQ(estado.Saliendo(), caso.Saliendo);
  EXPECT_EQ(r.Salidas, caso.Salidas);
}

INSTANTIATE_TEST_SUITE_P(Sequences, SaveStateSequence, testing::ValuesIn(kCasos),
                         [](const testing::TestParamInfo<TCaso>& info) {
                           return std::string(info.param.Nombre);
                         });

TEST(SaveState, TheNoticeIsGivenOnceAndOnlyTheLatestIsKept) {
  TEstadoGuardado estado;
  EXPECT_EQ(estado.TomarAviso(), "");
  estado.AvisarAlGuardar("primero");
  estado.AvisarAlGuardar("segundo");
  EXPECT_EQ(estado.TomarAviso(), "segundo");
  EXPECT_EQ(estado.TomarAviso(), "");
}

TEST(SaveState, ReleasingALockClosesItsDescriptor) {
  TEstadoGuardado estado;
  tirsolet::platform::TFileDescriptor bloqueo = OpenSomeFile();
  const int fd = bloqueo.Get();
  ASSERT_TRUE(platformtest::IsOpenNumber(fd));
  estado.Bloquear("a", std::move(bloqueo));
  EXPECT_TRUE(platformtest::IsOpenNumber(fd));
  estado.Soltar("a");
  EXPECT_FALSE(platformtest::IsOpenNumber(fd));
  EXPECT_FALSE(estado.Bloqueado("a"));
}

}  // namespace
