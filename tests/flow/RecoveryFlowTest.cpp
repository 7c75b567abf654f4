// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings that an earlier run left unsaved: repaired and offered in turn, what each answer
// does to them, and that only our own recordings are touched.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "Files.h"
#include "FlowFixture.h"
#include "PlatformFiles.h"
#include "WaveImage.h"
#include "capture/WaveRecorders.h"
#include "platform/InProgressFile.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;

using RecoveryFlow = Flow;

// A day of January 2026 at the given time, local time; the seconds may run below 0.
std::tm January(int dia, int hora, int minuto, int segundo) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mday = dia;
  local.tm_hour = hora;
  local.tm_min = minuto;
  local.tm_sec = segundo;
  local.tm_isdst = -1;
  std::mktime(&local);
  return local;
}

// The start of a recording `largo` seconds long, last written on that day at that time, as the
// rows show it.
std::string StartShown(int dia, int hora, int minuto, int segundo, int largo) {
  const std::tm comienzo = January(dia, hora, minuto, segundo - largo);
  char texto[64];
  std::strftime(texto, sizeof texto, "grabada el %d/%m/%Y a las %H:%M:%S", &comienzo);
  return texto;
}

// Sets the time `ruta` was last written to that day and time.
void SetWritten(const std::string& ruta, int dia, int hora, int minuto, int segundo) {
  std::tm local = January(dia, hora, minuto, segundo);
  const auto cuando = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(ruta, std::chrono::file_clock::from_sys(cuando));
}

// Several interrupted recordings are offered together, oldest first, each with its length and
// when it began (its last write less its length, read before the repair writes to it); one cut
// before its first buffer holds nothing and goes without a row. Each is saved, deleted or kept
// as chosen; those to save go to the save dialog one after the other, each proposing its start as
// its name, and Cancel in one keeps it and the ones after it.
TEST_F(RecoveryFlow, SeveralInterruptedRecordingsAreOfferedTogether) {
  WriteWholeFile(InFolder("1.wav"), InterruptedRecording(16000));          // 1 s
  WriteWholeFile(InFolder("2.wav"), InterruptedRecording(2 * 16000 + 1));  // 2 s and half a sample
  WriteWholeFile(InFolder("3.wav"), InterruptedRecording(8000));           // 0.5 s
  WriteWholeFile(InFolder("4.wav"), InterruptedRecording(0));              // nothing captured yet
  WriteWholeFile(InFolder("5.wav"), InterruptedRecording(16000));
  SetWritten(InFolder("1.wav"), 2, 3, 4, 5);
  SetWritten(InFolder("2.wav"), 2, 10, 0, 0);
  SetWritten(InFolder("3.wav"), 3, 0, 0, 30);
  SetWritten(InFolder("5.wav"), 4, 23, 59, 59);

  FView.ElegirDestinos({TDestino::Guardar, TDestino::Borrar, TDestino::Guardar, TDestino::Guardar});
  FView.Elegir(FSaveDir / "recuperada.wav");
  FView.Cancelar();
  FFlujo->OfrecerGrabacionesInterrumpidas();
  Pump();

  EXPECT_TRUE(FView.Preguntas.empty());
  ASSERT_EQ(FView.ListasTexto.size(), 1u);
  EXPECT_EQ(
      FView.ListasTexto[0].rfind("Se encontraron 4 grabaciones que no se llegaron a guardar.", 0),
      0u)
      << FView.ListasTexto[0];
  EXPECT_EQ(FView.ListasFilas[0],
            (std::vector<std::string>{"1.00 segs., " + StartShown(2, 3, 4, 5, 1),
                                      "2.00 segs., " + StartShown(2, 10, 0, 0, 2),
                                      "0.50 segs., " + StartShown(3, 0, 0, 30, 0),
                                      "1.00 segs., " + StartShown(4, 23, 59, 59, 1)}));
  ASSERT_EQ(FView.Dialogos.size(), 2u);
  // Each dialog proposes its recording's start as the name, the second in the folder of the first.
  EXPECT_TRUE(FView.Dialogos[0].Propuesto.ends_with("Grabación 2026-01-02 03.04.04.wav"))
      << FView.Dialogos[0].Propuesto;
  EXPECT_EQ(FView.Dialogos[1].Propuesto, FSaveDir / "Grabación 2026-01-03 00.00.30.wav");
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "recuperada.wav"));
  EXPECT_EQ(ReadWholeFile(FSaveDir / "recuperada.wav").size(), 46u + 16000u);
  EXPECT_FALSE(Exists(InFolder("1.wav")));
  EXPECT_FALSE(Exists(InFolder("2.wav")));
  EXPECT_TRUE(IsCompleteWav(InFolder("3.wav"))) << "cancel keeps it, repaired";
  EXPECT_FALSE(Exists(InFolder("4.wav")));
  EXPECT_TRUE(IsCompleteWav(InFolder("5.wav"))) << "the series ended with the cancel";
  EXPECT_TRUE(FView.Mensajes.empty()) << FView.Mensajes.front();
}

// Many interrupted recordings (the end-to-end test tries a thousand): one window, never a question
// each, that says what could not be recovered as well (no box behind it); closed without an answer
// it keeps them all, with the time each was cut off (the repair does not change it), and all can go
// at once.
TEST_F(RecoveryFlow, ManyInterruptedRecordingsMakeOneWindow) {
  constexpr int kMany = 200;
  for (int n = 0; n < kMany; ++n)
    WriteWholeFile(InFolder(std::to_string(n) + ".wav"), InterruptedRecording(80));
  SetWritten(InFolder("0.wav"), 2, 3, 4, 5);
  WriteWholeFile(InFolder("basura.wav"), "basura que no es un WAV, pero es lo bastante larga");
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "all deleted" : "closed without an answer");
    FFlujo->OfrecerGrabacionesInterrumpidas();
    EXPECT_TRUE(FView.Preguntas.empty());
    EXPECT_TRUE(FView.Mensajes.empty()) << FView.Mensajes.front();
    ASSERT_EQ(FView.ListasFilas.size(), 1u);
    ASSERT_EQ(FView.ListasFilas[0].size(), size_t{kMany});
    EXPECT_NE(FView.ListasFilas[0][0].find(StartShown(2, 3, 4, 5, 0)), std::string::npos)
        << FView.ListasFilas[0][0];
    const std::string& texto = FView.ListasTexto[0];
    EXPECT_EQ(texto.rfind("No se pudieron recuperar estos archivos", 0), 0u) << texto;
    EXPECT_NE(texto.find(InFolder("basura.wav") + ": no es una grabación de Tirsolet\n\nSe "
                                                  "encontraron 200 grabaciones"),
              std::string::npos)
        << texto;
    ASSERT_TRUE(FView.ListaAbierta());
    FView.ContestarLista(answered ? std::vector<TDestino>(kMany, TDestino::Borrar)
                                  : std::vector<TDestino>{});
    Pump();
    EXPECT_TRUE(FView.Dialogos.empty());
    EXPECT_EQ(Names(Folder()).size(), answered ? 1u : kMany + 1u);
    Restart();
    FView.ListasFilas.clear();
    FView.ListasTexto.clear();
  }
}

// A file that is not a recording of ours, or too short to be one, is reported once and left as
// it is; a recording that another running program holds is neither offered nor touched.
TEST_F(RecoveryFlow, ForeignFilesAreReportedAndLeftAndLiveOnesUntouched) {
  const std::string basura = "basura que no es un WAV, pero es lo bastante larga para serlo";
  WriteWholeFile(InFolder("4.wav"), basura);
  WriteWholeFile(InFolder("5.wav"), InterruptedRecording(0).substr(0, 30));
  const tirsolet::platform::TLockedFile viva =
      tirsolet::platform::CreateInProgressFile(Folder(), [](uint64_t) { return 6; });

  FFlujo->OfrecerGrabacionesInterrumpidas();
  EXPECT_TRUE(FView.Preguntas.empty());
  ASSERT_EQ(FView.Mensajes.size(), 1u);
  const std::string& informe = FView.Mensajes[0];
  EXPECT_EQ(informe.rfind("No se pudieron recuperar estos archivos de la carpeta de grabaciones; "
                          "quedan allí sin cambios:\n",
                          0),
            0u)
      << informe;
  EXPECT_NE(informe.find(InFolder("4.wav") + ": no es una grabación de Tirsolet"),
            std::string::npos)
      << informe;
  EXPECT_NE(informe.find(InFolder("5.wav") + ": demasiado corto para ser una grabación"),
            std::string::npos)
      << informe;
  EXPECT_EQ(informe.find(viva.Path), std::string::npos) << informe;
  EXPECT_EQ(ReadWholeFile(InFolder("4.wav")), basura);
  EXPECT_EQ(ReadWholeFile(InFolder("5.wav")), InterruptedRecording(0).substr(0, 30));
  // Empty, it would have been deleted as a recording cut before its first buffer.
  EXPECT_TRUE(Exists(viva.Path));
  EXPECT_EQ(platformtest::ReadSharedFile(viva.Path), "");
}

// The folder full of junk (2000 files, among them every name from 0.wav to 999.wav): one short
// report of the first few and how many more, and recording still works.
TEST_F(RecoveryFlow, ManyFilesInTheFolderGiveAShortListAndRecordingGoesOn) {
  for (int n = 0; n < 2000; ++n) WriteWholeFile(InFolder(std::to_string(n) + ".wav"), "basura");
  FFlujo->OfrecerGrabacionesInterrumpidas();
  ASSERT_EQ(FView.Mensajes.size(), 1u);
  const std::string& informe = FView.Mensajes[0];
  EXPECT_LE(std::count(informe.begin(), informe.end(), '\n'), 8) << informe;
  EXPECT_NE(informe.find("\ny 1995 más"), std::string::npos) << informe;
  Start();
  EXPECT_TRUE(Recorder().Active());
  FView.Cancelar();
  FFlujo->Detener();
  EXPECT_EQ(Names(Folder()).size(), 2000u);
}

// The recovery question closed without an answer (Escape, its close button) keeps the recording
// for the next start, repaired; only an explicit No deletes it.
TEST_F(RecoveryFlow, OnlyAnExplicitNoDeletesTheInterruptedRecording) {
  for (const TRespuesta respuesta : {TRespuesta::Ninguna, TRespuesta::No}) {
    SCOPED_TRACE(respuesta == TRespuesta::No ? "No" : "no answer");
    WriteWholeFile(InFolder("1.wav"), InterruptedRecording(16000));
    FFlujo->OfrecerGrabacionesInterrumpidas();
    ASSERT_TRUE(FView.PreguntaAbierta());
    FView.ContestarPregunta(respuesta);
    EXPECT_TRUE(FView.Dialogos.empty());
    const bool kept = respuesta == TRespuesta::Ninguna;
    EXPECT_EQ(Exists(InFolder("1.wav")), kept);
    if (kept) {
      EXPECT_TRUE(IsCompleteWav(InFolder("1.wav")));
    }
    // As at the next start: the lock of this run let go.
    Restart();
  }
  EXPECT_TRUE(FView.Mensajes.empty()) << FView.Mensajes.front();
}

}  // namespace
}  // namespace flowtest
