// SPDX-License-Identifier: GPL-3.0-or-later
// A recording stays ours and whole where the system lets others take its name while it is held
// (POSIX: a held file can be deleted or renamed by name) or give files to other users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Environment.h"
#include "Files.h"
#include "FlowFixture.h"
#include "WaveImage.h"
#include "capture/WaveRecorders.h"
#include "platform/FileDescriptor.h"

namespace flowtest {
namespace {

using RecordingFlow = Flow;
using RecoveryFlow = Flow;

// What follows "sigue en " in a message: the file it says the recording is in.
std::string NamedIn(const std::string& mensaje) {
  const size_t at = mensaje.rfind("sigue en ");
  return at == std::string::npos ? std::string() : mensaje.substr(at + 9);
}

// The folder of recordings comes from $XDG_STATE_HOME: one that cannot be made is an error shown,
// and nothing records.
TEST_F(RecordingFlow, WithoutATemporaryFolderTheErrorIsShownAndNothingRecords) {
  // A file where the folder of recordings should be.
  WriteWholeFile(FStateDir / "ocupado", "");
  const EnvOverride state("XDG_STATE_HOME", FStateDir / "ocupado");
  const EnvOverride local("LOCALAPPDATA", FStateDir / "ocupado");
  FFlujo->Grabar();
  ASSERT_EQ(FView.Errores.size(), 1u);
  EXPECT_NE(FView.Errores[0].find(FStateDir / "ocupado"), std::string::npos) << FView.Errores[0];
  FView.Errores.clear();
  EXPECT_FALSE(Recorder().Active());
  EXPECT_TRUE(FView.EntradasHabilitadas);
}

// The recording is saved from the file the program holds open. Deleted by name while it was
// recorded (a cleaner, a slip in a shell), it is saved whole; when that save fails, it is given a
// name again in the folder of recordings, and the message names that file.
TEST_F(RecordingFlow, ARecordingDeletedByNameIsSavedWhole) {
  for (const bool guardable : {true, false}) {
    SCOPED_TRACE(guardable ? "saved" : "the save fails");
    FView.Mensajes.clear();
    Start();
    ASSERT_TRUE(WaitForLevel());
    const std::string archivo = FFlujo->ArchivoTemporal();
    // The test's own look at the same file, to compare with what is saved.
    const tirsolet::platform::TFileDescriptor mirada(open(archivo.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(mirada.IsOpen());
    ASSERT_EQ(unlink(archivo.c_str()), 0);
    for (int i = 0; i < 3; ++i) {
      Driver().Produce(kStep);
      Pump();
    }
    const std::string destino = guardable ? FSaveDir / "entera.wav" : FSaveDir / "falta/entera.wav";
    FView.Elegir(destino);
    FFlujo->Detener();
    const std::string visto = "/proc/self/fd/" + std::to_string(mirada.Get());
    const std::string grabado = ReadWholeFile(visto);
    ASSERT_TRUE(ReadWaveFile(visto).Valid);
    if (guardable) {
      EXPECT_TRUE(FView.Mensajes.empty()) << FView.Mensajes.front();
      EXPECT_TRUE(ReadWholeFile(destino) == grabado)
          << ReadWholeFile(destino).size() << " bytes saved of " << grabado.size();
    } else {
      ASSERT_EQ(FView.Mensajes.size(), 1u);
      const std::string donde = NamedIn(FView.Mensajes[0]);
      EXPECT_EQ(donde.rfind(Folder() + "/", 0), 0u) << FView.Mensajes[0];
      EXPECT_TRUE(ReadWholeFile(donde) == grabado) << donde;
    }
  }
}

// Ended from outside (SIGTERM, the session's end) after its file was deleted by name: the
// recording is finished all the same, in a file of its own in the folder of recordings.
TEST_F(RecordingFlow, ARecordingDeletedByNameIsKeptWhenTheProgramEnds) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  ASSERT_EQ(unlink(FFlujo->ArchivoTemporal().c_str()), 0);
  FFlujo->TerminarAlSalir();
  const std::vector<std::string> quedan = Names(Folder());
  ASSERT_EQ(quedan.size(), 1u);
  EXPECT_TRUE(IsCompleteWav(InFolder(quedan[0])));
}

// A file put under the recording's name (by whoever could write to the folder) is never taken
// for the recording: the recording is saved, and that file stays as it was; a cancelled dialog
// leaves it too.
TEST_F(RecordingFlow, AFileSwappedInIsNeverTakenForTheRecording) {
  for (const bool guardar : {true, false}) {
    SCOPED_TRACE(guardar ? "saved" : "cancelled");
    Start();
    ASSERT_TRUE(WaitForLevel());
    const std::string archivo = FFlujo->ArchivoTemporal();
    const std::string apartado = FSaveDir / "apartada";
    ASSERT_EQ(rename(archivo.c_str(), apartado.c_str()), 0);
    WriteWholeFile(archivo, "de otro");
    guardar ? FView.Elegir(FSaveDir / "mia.wav") : FView.Cancelar();
    FFlujo->Detener();
    EXPECT_EQ(ReadWholeFile(archivo), "de otro");
    if (guardar) {
      EXPECT_TRUE(IsCompleteWav(FSaveDir / "mia.wav"));
      EXPECT_TRUE(ReadWholeFile(FSaveDir / "mia.wav") == ReadWholeFile(apartado));
    }
    EXPECT_TRUE(FView.Mensajes.empty()) << FView.Mensajes.front();
    ASSERT_EQ(unlink(archivo.c_str()), 0);
    ASSERT_EQ(unlink(apartado.c_str()), 0);
  }
}

// Another user's files in the folder, ours in look (a header of ours, 46 bytes of it), are not
// ours: named in the report, never repaired, offered or deleted.
TEST_F(RecoveryFlow, OtherUsersFilesAreListedAndLeftAsTheyAre) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::vector<std::pair<std::string, std::string>> ajenos{
      {InFolder("7.wav"), InterruptedRecording(16000)},
      {InFolder("8.wav"), InterruptedRecording(0)}};
  for (const auto& [ruta, contenido] : ajenos) {
    WriteWholeFile(ruta, contenido);
    ASSERT_EQ(chown(ruta.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(ruta.c_str(), 0666), 0);
  }
  FFlujo->OfrecerGrabacionesInterrumpidas();
  EXPECT_TRUE(FView.Preguntas.empty());
  ASSERT_EQ(FView.Mensajes.size(), 1u);
  for (const auto& [ruta, contenido] : ajenos) {
    EXPECT_NE(FView.Mensajes[0].find(ruta), std::string::npos) << FView.Mensajes[0];
    EXPECT_TRUE(ReadWholeFile(ruta) == contenido) << ruta;
  }
}

}  // namespace
}  // namespace flowtest
