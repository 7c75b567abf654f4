// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings that an earlier run left unsaved: repaired and offered in turn, what each answer
// does to them, and that only our own recordings are touched.
#include <algorithm>
#include <chrono>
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

// Yes saves it where the user says; No deletes it; Cancel in the dialog keeps it for the next
// start. Several are offered one after the other, oldest first; one cut before its first buffer
// holds nothing and goes without a question.
TEST_F(RecoveryFlow, EachInterruptedRecordingIsOfferedInTurn) {
  WriteWholeFile(InFolder("1.wav"), InterruptedRecording(16000));          // 1 s
  WriteWholeFile(InFolder("2.wav"), InterruptedRecording(2 * 16000 + 1));  // 2 s and half a sample
  WriteWholeFile(InFolder("3.wav"), InterruptedRecording(8000));           // 0.5 s
  WriteWholeFile(InFolder("4.wav"), InterruptedRecording(0));              // nothing captured yet
  const auto ahora = fs::last_write_time(InFolder("1.wav"));
  for (int n = 1; n <= 3; ++n)
    fs::last_write_time(InFolder(std::to_string(n) + ".wav"), ahora - std::chrono::hours(4 - n));

  for (const TRespuesta respuesta : {TRespuesta::Si, TRespuesta::No, TRespuesta::Si})
    FView.Responder(respuesta);
  // The first is saved, the third's dialog is cancelled.
  FView.Elegir(FSaveDir / "recuperada.wav");
  FView.Cancelar();
  FFlujo->OfrecerGrabacionesInterrumpidas();

  EXPECT_EQ(FView.Preguntas,
            (std::vector<std::string>{
                "Se encontró una grabación que no se llegó a guardar (1.00 segs.). ¿Quiere "
                "guardarla?",
                "Se encontró una grabación que no se llegó a guardar (2.00 segs.). ¿Quiere "
                "guardarla?",
                "Se encontró una grabación que no se llegó a guardar (0.50 segs.). ¿Quiere "
                "guardarla?"}));
  EXPECT_EQ(FView.SiPredeterminado, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(FView.Dialogos.size(), 2u);
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "recuperada.wav"));
  EXPECT_EQ(ReadWholeFile(FSaveDir / "recuperada.wav").size(), 46u + 16000u);
  EXPECT_FALSE(Exists(InFolder("1.wav")));
  EXPECT_FALSE(Exists(InFolder("2.wav")));
  EXPECT_TRUE(IsCompleteWav(InFolder("3.wav"))) << "cancel keeps it, repaired";
  EXPECT_FALSE(Exists(InFolder("4.wav")));
  EXPECT_TRUE(FView.Mensajes.empty()) << FView.Mensajes.front();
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
