// SPDX-License-Identifier: GPL-3.0-or-later
// Recording and saving through the flow: the commands of the tray and the progress window, the
// recorder's events and errors, the save dialog's answers, and exit; with the simulated driver
// and the fake view.
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "Environment.h"
#include "Files.h"
#include "FlowFixture.h"
#include "capture/WaveRecorders.h"
#include "platform/InProgressFile.h"
#include "platform/UserFolders.h"
#include "wave/WaveUtils.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;

using RecordingFlow = Flow;

TEST_F(RecordingFlow, MenuAndProgressWindowThroughARecording) {
  EXPECT_TRUE(FView.EntradasHabilitadas);
  EXPECT_FALSE(FView.ProgresoVisible);

  Start();
  EXPECT_FALSE(FView.EntradasHabilitadas);
  const std::string archivo = FFlujo->ArchivoTemporal();
  EXPECT_EQ(fs::path(archivo).parent_path(), fs::path(Folder()));
  EXPECT_TRUE(
      std::regex_match(fs::path(archivo).filename().string(), std::regex(R"(\d{1,3}\.wav)")))
      << archivo;

  // The level events reach the view with the recorded time.
  ASSERT_TRUE(WaitForLevel());
  EXPECT_GT(FView.Nivel, 0);

  // A double click while recording starts nothing new.
  FFlujo->DobleClic();
  EXPECT_EQ(FFlujo->ArchivoTemporal(), archivo);
  EXPECT_EQ(FView.VecesProgresoMostrado, 1);

  FView.Cancelar();
  FFlujo->Detener();
  Pump();
  EXPECT_EQ(FView.Dialogos.size(), 1u);
  EXPECT_FALSE(Recorder().Active());
  EXPECT_FALSE(FView.ProgresoVisible);
  EXPECT_TRUE(FView.EntradasHabilitadas);
  // Cancelled: the recording exists nowhere.
  EXPECT_FALSE(Exists(archivo));
  EXPECT_TRUE(FView.Mensajes.empty());
}

TEST_F(RecordingFlow, ADoubleClickStartsWhenNothingRecords) {
  FFlujo->DobleClic();
  Pump();
  EXPECT_TRUE(Recorder().Active());
  FView.Cancelar();
  FFlujo->Detener();
  FFlujo->DobleClic();
  Pump();
  EXPECT_TRUE(Recorder().Active());
  FView.Cancelar();
  FFlujo->Detener();
  EXPECT_EQ(FView.Dialogos.size(), 2u);
}

TEST_F(RecordingFlow, PauseResumeAndStopWhilePaused) {
  Start();
  FFlujo->AlternarPausa();
  EXPECT_TRUE(Recorder().Paused());
  EXPECT_EQ(FView.Pausas, std::vector<bool>{true});
  FFlujo->AlternarPausa();
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_EQ(FView.Pausas, (std::vector<bool>{true, false}));
  ASSERT_TRUE(WaitForLevel());

  // "Detener" while paused: resumes, stops, asks; the next recording opens unpaused.
  FFlujo->AlternarPausa();
  FView.Elegir(FSaveDir / "pausada.wav");
  FFlujo->Detener();
  Pump();
  EXPECT_EQ(FView.Dialogos.size(), 1u);
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_FALSE(FView.Pausas.back());
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "pausada.wav"));

  Start();
  EXPECT_FALSE(Recorder().Paused());
  FView.Cancelar();
  FFlujo->Detener();
}

// The first dialog of the run opens in the user's music folder, not where the program started;
// an existing file is replaced after yes to the question about it; the next dialog offers the
// name chosen last.
TEST_F(RecordingFlow, TheSaveDialogOffersTheNameChosenLastTime) {
  TempFolder home;
  fs::create_directory(home.File("Música"));
  WriteWholeFile(home / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Música\"\n");
  const EnvOverride homeVar("HOME", home.Path());
  const EnvOverride config("XDG_CONFIG_HOME", home.Path());
  const std::string musica = tirsolet::platform::SoundsFolder();
  Start();
  WriteWholeFile(FSaveDir / "existente.wav", "contenido viejo");
  const std::string primero = FFlujo->ArchivoTemporal();
  ASSERT_TRUE(WaitForLevel());
  FFlujo->Detener();
  ASSERT_TRUE(FView.DialogoAbierto());
  const TPeticionNombre& pedido = FView.Dialogos.at(0);
  EXPECT_EQ(pedido.Carpeta, musica);
  EXPECT_EQ(pedido.Propuesto, "");
  EXPECT_EQ(pedido.Titulo, " Eliga dónde quiere guardar el archivo de sonido");
  EXPECT_EQ(pedido.Filtro, "Archivos de sonido");
  EXPECT_EQ(pedido.Patron, "*.wav");
  EXPECT_EQ(pedido.Extension, "wav");
  FView.Responder(TRespuesta::Si);
  FView.ContestarDialogo(FSaveDir / "existente.wav");
  // Asked once about the existing file, by its final name, with "No" as the default; after yes
  // it was replaced by the recording and the temporary one is gone.
  EXPECT_EQ(FView.Preguntas,
            std::vector<std::string>{"existente.wav ya existe.\n¿Quiere reemplazarlo?"});
  EXPECT_EQ(FView.SiPredeterminado, std::vector<bool>{false});
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "existente.wav"));
  EXPECT_FALSE(Exists(primero));

  // The next dialog offers the name chosen last.
  Start();
  FView.Cancelar();
  FFlujo->Detener();
  EXPECT_EQ(FView.Dialogos.at(1).Propuesto, FSaveDir / "existente.wav");
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "existente.wav"));
  EXPECT_TRUE(FView.Mensajes.empty());
}

// An existing file is never replaced without the question about that exact name, also when the
// dialog hands back the name without the extension (as the GTK file chooser does) or the user
// says no: then the dialog comes back and nothing is touched.
TEST_F(RecordingFlow, NothingIsReplacedWithoutAskingByTheFinalName) {
  WriteWholeFile(FSaveDir / "viejo.wav", "contenido viejo");
  Start();
  const std::string archivo = FFlujo->ArchivoTemporal();
  FView.Responder(TRespuesta::No);
  FView.Elegir(FSaveDir / "viejo");
  FView.Elegir(FSaveDir / "nuevo");
  FFlujo->Detener();
  EXPECT_EQ(FView.Dialogos.size(), 2u);
  EXPECT_EQ(FView.Dialogos.at(1).Propuesto, FSaveDir / "viejo.wav");
  EXPECT_EQ(FView.Preguntas,
            std::vector<std::string>{"viejo.wav ya existe.\n¿Quiere reemplazarlo?"});
  EXPECT_EQ(ReadWholeFile(FSaveDir / "viejo.wav"), "contenido viejo");
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "nuevo.wav", false));
  EXPECT_FALSE(Exists(archivo));
}

// A save that fails is no dead end: the box says why in plain words and where the recording is,
// the dialog comes back in the folder tried (the nearest one left when it is gone), and the
// recording stays whole and held until it is saved.
TEST_F(RecordingFlow, AFailedSaveSaysWhyAndTheDialogComesBack) {
  struct Case {
    std::string Name;
    std::string Chosen;    // relative to the save folder
    std::string Why;       // in the box
    std::string Proposed;  // where the dialog comes back, relative to the save folder
  };
  const std::string largo(300, 'n');
  for (const Case& c : {Case{"folder gone", "borrada/x.wav", "esa carpeta ya no existe", "x.wav"},
                        Case{"name too long", largo + ".wav",
                             "el nombre es demasiado largo para esa carpeta", largo + ".wav"}}) {
    SCOPED_TRACE(c.Name);
    FView.Mensajes.clear();
    FView.Dialogos.clear();
    Start();
    ASSERT_TRUE(WaitForLevel());
    const std::string archivo = FFlujo->ArchivoTemporal();
    FView.Elegir(FSaveDir / c.Chosen);
    FFlujo->Detener();
    ASSERT_EQ(FView.Mensajes.size(), 1u);
    EXPECT_NE(FView.Mensajes[0].find(c.Why), std::string::npos) << FView.Mensajes[0];
    EXPECT_NE(FView.Mensajes[0].find("La grabación sigue en " + archivo), std::string::npos)
        << FView.Mensajes[0];
    ASSERT_TRUE(FView.DialogoAbierto()) << "the dialog did not come back";
    ASSERT_EQ(FView.Dialogos.size(), 2u);
    EXPECT_EQ(FView.Dialogos[1].Propuesto, FSaveDir / c.Proposed);
    EXPECT_TRUE(IsCompleteWav(archivo));
    // Still held: no later run takes it for an interrupted recording while this one lives.
    EXPECT_TRUE(tirsolet::platform::FindOrphans(Folder()).empty());

    FView.ContestarDialogo(FSaveDir / "salvada.wav");
    EXPECT_TRUE(IsCompleteWav(FSaveDir / "salvada.wav"));
    EXPECT_FALSE(Exists(archivo));
    EXPECT_FALSE(FView.DialogoAbierto());
    EXPECT_EQ(FView.Mensajes.size(), 1u);
    fs::remove(FSaveDir / "salvada.wav");
  }
}

// Cancel in the dialog that came back after a failed save deletes nothing by itself: a question
// (No by default) asks whether to discard the recording; only yes does, and otherwise it stays,
// held, and is offered at the next start. An exit waits for that answer as for the dialog's.
TEST_F(RecordingFlow, CancelAfterAFailedSaveAsksBeforeDiscarding) {
  for (const TRespuesta respuesta : {TRespuesta::Ninguna, TRespuesta::No, TRespuesta::Si}) {
    SCOPED_TRACE(respuesta == TRespuesta::Si ? "yes" : respuesta == TRespuesta::No ? "no" : "none");
    FView.Preguntas.clear();
    FView.SiPredeterminado.clear();
    Start();
    const std::string archivo = FFlujo->ArchivoTemporal();
    FView.Elegir(FSaveDir / "borrada/x.wav");
    FView.Cancelar();
    FFlujo->Detener();
    ASSERT_TRUE(FView.PreguntaAbierta());
    EXPECT_EQ(FView.Preguntas,
              std::vector<std::string>{"La grabación no se guardó y sigue en " + archivo +
                                       "; si la conserva, se ofrecerá de nuevo al iniciar "
                                       "Tirsolet.\n¿Quiere descartarla?"});
    EXPECT_EQ(FView.SiPredeterminado, std::vector<bool>{false});
    EXPECT_TRUE(IsCompleteWav(archivo, false));
    FFlujo->Salir();
    EXPECT_EQ(FView.Terminado, 0) << "the program ended before the answer";
    FView.ContestarPregunta(respuesta);
    EXPECT_EQ(FView.Terminado, 1);
    EXPECT_EQ(Exists(archivo), respuesta != TRespuesta::Si);
    Restart();
    FView.Terminado = 0;
    EXPECT_EQ(tirsolet::platform::FindOrphans(Folder()).size(),
              respuesta == TRespuesta::Si ? 0u : 1u);
    if (respuesta != TRespuesta::Si) fs::remove(archivo);
  }
}

TEST_F(RecordingFlow, ANewRecordingWhileTheDialogIsOpen) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  const std::string primero = FFlujo->ArchivoTemporal();
  FFlujo->Detener();
  ASSERT_TRUE(FView.DialogoAbierto());
  // While the dialog is open the menu works again: a new recording starts.
  EXPECT_TRUE(FView.EntradasHabilitadas);
  Start();
  const std::string segundo = FFlujo->ArchivoTemporal();
  FView.ContestarDialogo(FSaveDir / "primera.wav");
  EXPECT_NE(segundo, primero);
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "primera.wav"));
  EXPECT_FALSE(Exists(primero));
  // The new recording goes on untouched.
  EXPECT_TRUE(Recorder().Active());
  EXPECT_TRUE(Exists(segundo));

  FView.Elegir(FSaveDir / "segunda.wav");
  FFlujo->Detener();
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "segunda.wav", false));
  EXPECT_FALSE(Exists(segundo));
}

TEST_F(RecordingFlow, QuittingDuringARecordingSavesFirst) {
  Start();
  FFlujo->AlternarPausa();
  const std::string archivo = FFlujo->ArchivoTemporal();
  FView.Elegir(FSaveDir / "al-salir");
  FFlujo->Salir();
  EXPECT_EQ(FView.Dialogos.size(), 1u);
  EXPECT_FALSE(Recorder().Active());
  EXPECT_EQ(FView.Terminado, 1);
  EXPECT_TRUE(FFlujo->Saliendo());
  // The extension was added to the name typed without one.
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "al-salir.wav", false));
  EXPECT_FALSE(Exists(archivo));
}

// "Salir de Tirsolet" while the save dialog is open: the program ends once it is answered.
TEST_F(RecordingFlow, QuittingWhileTheDialogIsOpenEndsOnceItIsAnswered) {
  Start();
  FFlujo->Detener();
  FFlujo->Salir();
  EXPECT_EQ(FView.Terminado, 0);
  EXPECT_FALSE(FFlujo->Saliendo());
  FView.ContestarDialogo(FSaveDir / "antes-de-salir.wav");
  EXPECT_EQ(FView.Terminado, 1);
  EXPECT_TRUE(FFlujo->Saliendo());
  EXPECT_EQ(FView.Dialogos.size(), 1u);
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "antes-de-salir.wav", false));
}

TEST_F(RecordingFlow, ARecordingEndedByADeviceFailureIsOfferedForSaving) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  const std::string archivo = FFlujo->ArchivoTemporal();
  FView.Elegir(FSaveDir / "rescatada.wav");
  Driver().EndCapture(WAVERR_DEVICELOST);
  Pump();
  EXPECT_EQ(FView.Dialogos.size(), 1u);
  EXPECT_FALSE(Recorder().Active());
  EXPECT_FALSE(FView.ProgresoVisible);
  EXPECT_TRUE(FView.EntradasHabilitadas);
  EXPECT_EQ(FView.Mensajes, std::vector<std::string>{"Se produjo un error imprevisto..."});
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "rescatada.wav"));
  EXPECT_FALSE(Exists(archivo));
}

// Ended on its own while paused: the next recording opens recording, with "Pausar" shown.
TEST_F(RecordingFlow, ARecordingEndedWhilePausedLeavesTheNextOneUnpaused) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  FFlujo->AlternarPausa();
  ASSERT_TRUE(Recorder().Paused());
  FView.Cancelar();
  Driver().EndCapture(WAVERR_DEVICELOST);
  Pump();
  EXPECT_EQ(FView.Dialogos.size(), 1u);
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_EQ(FView.Pausas, (std::vector<bool>{true, false}));
  Start();
  EXPECT_FALSE(Recorder().Paused());
  FView.Cancelar();
  FFlujo->Detener();
}

TEST_F(RecordingFlow, AnExceptionInARecorderEventIsShownAndRecordingGoesOn) {
  Start();
  Recorder().OnLevel = [](TObject*, int32_t) {
    throw std::runtime_error("fallo en el manejador de nivel");
  };
  for (int paso = 0; paso < 100 && FView.Errores.empty(); ++paso) {
    Driver().Produce(kStep);
    Pump();
  }
  EXPECT_EQ(FView.Errores, std::vector<std::string>{"fallo en el manejador de nivel"});
  FView.Errores.clear();
  EXPECT_TRUE(Recorder().Active());
  Recorder().OnLevel = nullptr;
  FView.Cancelar();
  FFlujo->Detener();
  EXPECT_EQ(FView.Dialogos.size(), 1u);
}

// A stretch of lost audio is told with how long it was and where it lies in the recording; the
// stretches gather in one box while it is open, and a new box comes once it is closed.
TEST_F(RecordingFlow, LostAudioIsToldWithItsLengthAndPlace) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  const uint64_t at = LoseAudio(8000);  // half a second of the default 8 kHz 16-bit mono
  const std::string primera = "Se perdieron 0.50 segs. de audio en la posición " +
                              MillisecondsToText(at / 16, tfAutoHundredths) +
                              " segs. de la grabación.";
  ASSERT_EQ(FView.Mensajes.size(), 1u);
  EXPECT_EQ(FView.Mensajes[0], "Se produjo un error imprevisto...\n\n" + primera);
  EXPECT_TRUE(Recorder().Active());

  LoseAudio(4000);
  ASSERT_EQ(FView.CajasAbiertas.size(), 1u);
  const std::string& reunidas = FView.CajasAbiertas.begin()->second;
  EXPECT_EQ(reunidas.rfind("Se produjo un error imprevisto...\n\n" + primera +
                               "\nSe perdieron 0.25 segs. de audio",
                           0),
            0u)
      << reunidas;
  EXPECT_EQ(FView.Mensajes.size(), 1u);

  FView.CerrarCajas();
  LoseAudio(4000);
  ASSERT_EQ(FView.Mensajes.size(), 2u);
  EXPECT_EQ(
      FView.Mensajes[1].rfind("Se produjo un error imprevisto...\n\nSe perdieron 0.25 segs.", 0),
      0u)
      << FView.Mensajes[1];
  FView.Cancelar();
  FFlujo->Detener();
}

// A recording of this run is held until it is saved: a second program looking for interrupted
// recordings meanwhile finds nothing, also while its save dialog is open.
TEST_F(RecordingFlow, ARecordingInProgressIsNoOrphan) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  EXPECT_TRUE(tirsolet::platform::FindOrphans(Folder()).empty());
  FFlujo->Detener();
  EXPECT_TRUE(tirsolet::platform::FindOrphans(Folder()).empty());
  FView.ContestarDialogo(FSaveDir / "x.wav");
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "x.wav"));
}

// Ended from outside (a signal, the session's end) while recording and while another recording's
// dialog is open: both are kept in the folder of recordings, finished.
TEST_F(RecordingFlow, TheEndOfTheProgramKeepsEveryUnsavedRecording) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  const std::string primero = FFlujo->ArchivoTemporal();
  FFlujo->Detener();
  Start();
  ASSERT_TRUE(WaitForLevel());
  const std::string segundo = FFlujo->ArchivoTemporal();
  FFlujo->TerminarAlSalir();
  EXPECT_FALSE(Recorder().Active());
  EXPECT_TRUE(IsCompleteWav(primero));
  EXPECT_TRUE(IsCompleteWav(segundo));
  EXPECT_TRUE(FView.Mensajes.empty());
}

}  // namespace
}  // namespace flowtest
