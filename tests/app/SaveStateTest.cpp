// SPDX-License-Identifier: GPL-3.0-or-later
// The save and exit state, driven by sequences of the events the main window sends it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/EstadoGuardado.h"

namespace {

// One event of the main window, with the recording it concerns.
enum class TEvento {
  Comenzar,   // a recording starts: its file is locked and open
  Detener,    // "Detener" or the exit command stop it (our own stop)
  FinSolo,    // the device closed it by itself
  Dialogo,    // a save dialog opens for it
  Contestar,  // its dialog was answered and the recording dealt with
  Guardada,   // moved or deleted: the lock goes
  Salir,      // the exit command
};

// Archivo is left empty for Salir, which concerns the whole program, and for FinSolo, where
// Ejecutar takes the name from the state itself.
struct TPaso {
  TEvento Evento;
  std::string Archivo;
};

struct TCaso {
  const char* Nombre;
  std::vector<TPaso> Pasos;
  // The state afterwards.
  std::vector<std::string> Esperando;
  // Looked up name by name, so the order here does not matter. Esperando and OfrecidasAlCerrar are
  // compared as whole vectors, order included.
  std::vector<std::string> Bloqueados;
  std::vector<std::string> OfrecidasAlCerrar;  // files that closed by themselves
  int DialogosPropios;                         // how many times the shared dialog was free
  bool DialogoOcupado;
  // Still false while a requested exit waits for an answer: in kCasos it is true exactly where
  // Salidas is 1.
  bool Saliendo;
  int Salidas;  // how many times an event said "end now"
};

// What the state tells only through the return values of its calls. It cannot be asked for
// afterwards, so Ejecutar tallies it along the way.
struct TResultado {
  std::vector<std::string> Ofrecidas;
  int DialogosPropios = 0;
  int Salidas = 0;
};

// Turns each event into calls on the state, in the order given. The caller owns the state and can
// query it once the sequence is over.
TResultado Ejecutar(TEstadoGuardado& estado, const std::vector<TPaso>& pasos) {
  TResultado r;
  // Which recording holds the shared dialog.
  std::string enDialogoPropio;
  for (const TPaso& paso : pasos) {
    switch (paso.Evento) {
      case TEvento::Comenzar:
        // The lock needs a real descriptor to own, and /dev/null gives one without creating a
        // file; the recording's name serves only as the key.
        estado.Bloquear(paso.Archivo, tirsolet::platform::TFileDescriptor(
                                          open("/dev/null", O_RDONLY | O_CLOEXEC)));
        estado.Abierta(paso.Archivo);
        break;
      case TEvento::Detener:
        estado.ComenzarDetencion();
        // A close reported between the start and the end of our own stop must give no name. The
        // marker appears in no expected list, so any name given here fails the case.
        if (!estado.Cerrada().empty()) r.Ofrecidas.push_back("<own stop>");
        estado.TerminarDetencion();
        break;
      case TEvento::FinSolo: {
        // The name is given once per recording: after one Comenzar of "a", two FinSolo in a row
        // offer "a" a single time.
        const std::string archivo = estado.Cerrada();
        if (!archivo.empty()) r.Ofrecidas.push_back(archivo);
        break;
      }
      case TEvento::Dialogo:
        if (estado.TomarDialogo()) {
          ++r.DialogosPropios;
          enDialogoPropio = paso.Archivo;
        }
        // Runs whether or not the shared dialog was free, since every dialog holds back the exit.
        // With "a" and "b" opened, "a" answered and "c" opened, "a" and "c" get the shared one
        // (2), and "b" and "c" are left waiting.
        estado.EsperarRespuesta(paso.Archivo);
        break;
      case TEvento::Contestar:
        // Only the recording that holds the shared dialog frees it: answering "b" while "a" has it
        // leaves it busy.
        if (enDialogoPropio == paso.Archivo) {
          estado.SoltarDialogo();
          enDialogoPropio.clear();
        }
        estado.Contestada(paso.Archivo);
        // Asked after Contestada, so that the recording just answered no longer counts as waiting.
        // With "a" and "b" open and an exit requested, answering "b" adds nothing and answering
        // "a" adds 1; a repeated answer must not add another.
        if (estado.SalirSiListo()) ++r.Salidas;
        break;
      case TEvento::Guardada:
        // An answer alone keeps the lock; it lasts until this call.
        estado.Soltar(paso.Archivo);
        break;
      case TEvento::Salir:
        // True at once only if no answer is awaited; otherwise the exit is remembered and a later
        // Contestar reports it.
        if (estado.PedirSalida()) ++r.Salidas;
        break;
    }
  }
  return r;
}

using E = TEvento;

// clang-format off
const TCaso kCasos[] = {
    {"ExitWhenIdleEndsAtOnce", {{E::Salir, ""}}, {}, {}, {}, 0, false, true, 1},
    {"StopThenSaveReleasesEverything",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Contestar, "a"},
      {E::Guardada, "a"}},
     {}, {}, {}, 1, false, false, 0},
    {"ExitWhileTheDialogIsOpenWaitsForTheAnswer",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Salir, ""}},
     {"a"}, {"a"}, {}, 1, true, false, 0},
    {"TheAnswerAfterAnExitEndsTheProgramOnce",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Salir, ""},
      {E::Contestar, "a"}, {E::Contestar, "a"}},
     {}, {"a"}, {}, 1, false, true, 1},
    {"ASecondStopGetsADialogOfItsOwn",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::Dialogo, "a"}, {E::Comenzar, "b"},
      {E::Detener, "b"}, {E::Dialogo, "b"}},
     {"a", "b"}, {"a", "b"}, {}, 1, true, false, 0},
    {"TheSharedDialogIsFreeAgainAfterItsAnswer",
     {{E::Dialogo, "a"}, {E::Dialogo, "b"}, {E::Contestar, "a"}, {E::Dialogo, "c"}},
     {"b", "c"}, {}, {}, 2, true, false, 0},
    {"ExitWaitsForTheLastOfTwoDialogs",
     {{E::Dialogo, "a"}, {E::Dialogo, "b"}, {E::Salir, ""}, {E::Contestar, "b"}},
     {"a"}, {}, {}, 1, true, false, 0},
    {"ExitAfterTheLastOfTwoDialogs",
     {{E::Dialogo, "a"}, {E::Dialogo, "b"}, {E::Salir, ""}, {E::Contestar, "b"},
      {E::Contestar, "a"}},
     {}, {}, {}, 1, false, true, 1},
    {"ARecordingThatEndsByItselfIsOffered",
     {{E::Comenzar, "a"}, {E::FinSolo, ""}, {E::FinSolo, ""}},
     {}, {"a"}, {"a"}, 0, false, false, 0},
    {"OurOwnStopOffersNothing",
     {{E::Comenzar, "a"}, {E::Detener, "a"}, {E::FinSolo, ""}},
     {}, {"a"}, {}, 0, false, false, 0},
    {"ASecondThoughtAsksAgainAboutTheSameRecording",
     {{E::Dialogo, "a"}, {E::Contestar, "a"}, {E::Dialogo, "a"}, {E::Salir, ""}},
     {"a"}, {}, {}, 2, true, false, 0},
};
// clang-format on

class EstadoGuardadoTest : public testing::TestWithParam<TCaso> {};

TEST_P(EstadoGuardadoTest, FollowsTheEvents) {
  const TCaso& caso = GetParam();
  TEstadoGuardado estado;
  const TResultado r = Ejecutar(estado, caso.Pasos);
  EXPECT_EQ(estado.EsperandoRespuesta(), caso.Esperando);
  // No case starts "c", so it checks that an unknown name reads as not locked.
  for (const char* archivo : {"a", "b", "c"}) {
    const bool esperado = std::count(caso.Bloqueados.begin(), caso.Bloqueados.end(), archivo) != 0;
    EXPECT_EQ(estado.Bloqueado(archivo), esperado) << archivo;
  }
  EXPECT_EQ(r.Ofrecidas, caso.OfrecidasAlCerrar);
  EXPECT_EQ(r.DialogosPropios, caso.DialogosPropios);
  EXPECT_EQ(estado.DialogoOcupado(), caso.DialogoOcupado);
  EXPECT_EQ(estado.Saliendo(), caso.Saliendo);
  EXPECT_EQ(r.Salidas, caso.Salidas);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EstadoGuardadoTest, testing::ValuesIn(kCasos),
                         [](const testing::TestParamInfo<TCaso>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique.
                           return std::string(info.param.Nombre);
                         });

TEST(EstadoGuardado, TheNoticeIsGivenOnceAndOnlyTheLatestIsKept) {
  TEstadoGuardado estado;
  EXPECT_TRUE(estado.TomarAviso().isEmpty());
  estado.AvisarAlGuardar(QStringLiteral("primero"));
  estado.AvisarAlGuardar(QStringLiteral("segundo"));
  EXPECT_EQ(estado.TomarAviso(), QStringLiteral("segundo"));
  EXPECT_TRUE(estado.TomarAviso().isEmpty());
}

TEST(EstadoGuardado, ReleasingALockClosesItsDescriptor) {
  TEstadoGuardado estado;
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  estado.Bloquear("a", tirsolet::platform::TFileDescriptor(fd));
  // F_GETFD fails with -1 on a closed descriptor, so the same call shows it open before Soltar and
  // closed after. Opening anything in between could reuse the number and hide the close.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  estado.Soltar("a");
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_FALSE(estado.Bloqueado("a"));
}

}  // namespace
