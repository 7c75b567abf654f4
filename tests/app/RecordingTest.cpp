// SPDX-License-Identifier: GPL-3.0-or-later
// Recording from the tray: the menu, the progress window, pausing, stopping and saving, with the
// simulated capture driver and the save dialog answered by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "WaveImage.h"
#include "app/Aplicacion.h"
#include "app/Cuadros.h"
#include "app/EtiquetaPosicion.h"
#include "app/MedidorNivel.h"
#include "app/SeparadoresRegionales.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "capture/WaveRecorders.h"
#include "capture/driver/SimulatedDriver.h"
#include "platform/InProgressFile.h"
#include "qt/Windows.h"
#include "wave/RegionalSettings.h"

namespace {

// A finished WAV file: RIFF and data sizes that match the file; with samples unless the recording
// was stopped before its first buffer.
::testing::AssertionResult IsCompleteWav(const std::string& ruta, bool conMuestras = true) {
  const WaveImage imagen = ReadWaveFile(ruta);
  if (!imagen.Valid) return ::testing::AssertionFailure() << ruta << ": " << imagen.Problem;
  if (conMuestras && imagen.Data.empty())
    return ::testing::AssertionFailure() << ruta << ": no samples";
  return ::testing::AssertionSuccess();
}

// A visible window of this kind (the last one found), or null.
template <class TWindow>
TWindow* VisibleWindow() {
  TWindow* found = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* kind = qobject_cast<TWindow*>(window); kind && kind->isVisible()) found = kind;
  return found;
}

}  // namespace

class Recording : public WindowsTest {
 protected:
  void SetUp() override {
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FStateDir.Path()));
    SteppedDriver().ClearFailures();
    CreateWindows();
  }

  void TearDown() override {
    WindowsTest::TearDown();
    qunsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QStringLiteral("\n")).toStdString();
  }

  TStockAudioRecorder& Recorder() { return *formPrincipal->Grabador; }

  // Starts from the tray menu and waits for the progress window.
  void Start() {
    formPrincipal->popupTrayGrabar->trigger();
    ASSERT_TRUE(WaitUntil([] { return formProgreso->isVisible(); }));
  }

  // Captures until a buffer of the recording comes back filled and the progress window shows
  // its level and position.
  bool WaitForLevel() {
    return WaitUntil([] {
      SteppedDriver().Produce(kStep);
      return formProgreso->lbPosicion->text() != "Posicion: 0.00 segs." &&
             formProgreso->lbPosicion->text().startsWith("Posicion: ");
    });
  }
  static constexpr uint64_t kStep = 4000;  // bytes captured at each step

  // The next save dialog's answer: this name, accepted; or cancelled.
  static void Choose(const std::string& ruta) {
    EstablecerSiguienteArchivo(QString::fromStdString(ruta));
  }
  static void Cancel() { EstablecerSiguienteArchivo(QString()); }

  // Answers the save dialog that is open, as the platform's own dialog would: with this name
  // (as typed, without the default suffix when `sinSufijo`), or cancelled when it is empty.
  static void AnswerDialog(const std::string& ruta, bool sinSufijo = false) {
    QFileDialog* abierto = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (abierto = VisibleWindow<QFileDialog>()) != nullptr; }));
    if (ruta.empty()) {
      abierto->reject();
      return;
    }
    const QString sufijo = abierto->defaultSuffix();
    if (sinSufijo) abierto->setDefaultSuffix(QString());
    abierto->selectFile(QString::fromStdString(ruta));
    abierto->setDefaultSuffix(sufijo);
    // Accepted as the platform's own dialog answers, past Qt's own checks of the name.
    static_cast<QDialog*>(abierto)->done(QDialog::Accepted);
  }

  TempFolder FStateDir;
  TempFolder FSaveDir;
  TCuadrosVistos FBoxes;
  int& FDialogs = FBoxes.Dialogos;
  QStringList& FMessages = FBoxes.Mensajes;
  QStringList& FErrors = FBoxes.Errores;
  QStringList& FQuestions = FBoxes.Preguntas;
};

TEST_F(Recording, MenuAndProgressWindowThroughARecording) {
  auto entradas = [] {
    return std::vector<bool>{
        formPrincipal->popupTrayOpciones->isEnabled(), formPrincipal->popupTrayGrabar->isEnabled(),
        formPrincipal->popupTrayAcercade->isEnabled(), formPrincipal->popupTraySalir->isEnabled()};
  };
  const std::vector<bool> todas{true, true, true, true};
  EXPECT_EQ(entradas(), todas);
  EXPECT_FALSE(formProgreso->isVisible());

  Start();
  EXPECT_EQ(entradas(), (std::vector<bool>{false, false, false, true}));
  const std::string archivo = formPrincipal->ArchivoTemporal();
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^%1/\\d{1,3}\\.wav$").arg(QString::fromStdString(FStateDir / "tirsolet")))
          .match(QString::fromStdString(archivo))
          .hasMatch())
      << archivo;

  // The label and the bar follow the level events.
  ASSERT_TRUE(WaitForLevel());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Posicion: \\d+\\.\\d\\d segs\\.$"))
                  .match(formProgreso->lbPosicion->text())
                  .hasMatch())
      << formProgreso->lbPosicion->text().toStdString();
  EXPECT_GT(formProgreso->simNivel->Value(), 0);
  EXPECT_LE(formProgreso->lbPosicion->width(), 129);

  // A double click while recording starts nothing new.
  formPrincipal->icoTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(formPrincipal->ArchivoTemporal(), archivo);

  Cancel();
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogs, 1);
  EXPECT_FALSE(Recorder().Active());
  EXPECT_FALSE(formProgreso->isVisible());
  EXPECT_EQ(entradas(), todas);
  EXPECT_EQ(formProgreso->lbPosicion->text(), QStringLiteral("Posicion: 0.00 segs."));
  EXPECT_EQ(formProgreso->simNivel->Value(), 0);
  // Cancelled: the recording exists nowhere.
  EXPECT_FALSE(Exists(archivo));
  EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(Recording, ADoubleClickStartsAndASingleClickDoesNot) {
  formPrincipal->icoTrayActivated(QSystemTrayIcon::Trigger);
  formPrincipal->icoTrayActivated(QSystemTrayIcon::MiddleClick);
  EXPECT_FALSE(Recorder().Active());
  formPrincipal->icoTrayActivated(QSystemTrayIcon::MiddleClick);  // the second half
  EXPECT_TRUE(Recorder().Active());
  Cancel();
  formProgreso->btnDetener->click();

  formPrincipal->icoTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(Recorder().Active());
  Cancel();
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogs, 2);
}

TEST_F(Recording, PauseResumeAndStopWhilePaused) {
  Start();
  formProgreso->btnPausar->click();
  EXPECT_TRUE(Recorder().Paused());
  EXPECT_TRUE(formProgreso->btnContinuar->isVisible());
  EXPECT_FALSE(formProgreso->btnPausar->isVisible());

  formProgreso->btnContinuar->click();
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_FALSE(formProgreso->btnContinuar->isVisible());
  EXPECT_TRUE(formProgreso->btnPausar->isVisible());
  ASSERT_TRUE(WaitForLevel());

  // "Detener" while paused: resumes, stops, asks; the next recording opens unpaused.
  formProgreso->btnPausar->click();
  Choose(FSaveDir / "pausada.wav");
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogs, 1);
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "pausada.wav"));

  Start();
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_TRUE(formProgreso->btnPausar->isVisible());
  EXPECT_FALSE(formProgreso->btnContinuar->isVisible());
  Cancel();
  formProgreso->btnDetener->click();
}

TEST_F(Recording, TheSaveDialogOffersTheNameChosenLastTime) {
  // The first dialog of the run opens in the user's music folder, not where the program started.
  TempFolder home;
  ASSERT_EQ(mkdir(home.File("Música").c_str(), 0700), 0);
  WriteWholeFile(home / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Música\"\n");
  const EnvOverride homeVar("HOME", home.Path());
  const EnvOverride config("XDG_CONFIG_HOME", home.Path());
  Start();
  WriteWholeFile(FSaveDir / "existente.wav", "contenido viejo");
  const std::string primero = formPrincipal->ArchivoTemporal();
  ASSERT_TRUE(WaitForLevel());
  // The dialog stays open while the test looks at it: nothing waits for its answer.
  formProgreso->btnDetener->click();
  QFileDialog* dialogo = formPrincipal->dlgGuardar;
  ASSERT_TRUE(dialogo != nullptr && dialogo->isVisible());
  EXPECT_EQ(dialogo->directory().absolutePath(), QString::fromStdString(home / "Música"));
  EXPECT_EQ(dialogo->windowTitle(),
            QStringLiteral(" Eliga dónde quiere guardar el archivo de sonido"));
  EXPECT_EQ(dialogo->nameFilters().join(QStringLiteral(";")),
            QStringLiteral("Archivos de sonido (*.wav)"));
  EXPECT_EQ(dialogo->defaultSuffix(), QStringLiteral("wav"));
  EXPECT_EQ(dialogo->acceptMode(), QFileDialog::AcceptSave);
  EstablecerSiguienteRespuesta(TRespuesta::Si);
  AnswerDialog(FSaveDir / "existente.wav");
  // Asked once about the existing file, by its final name; after yes it was replaced by the
  // recording and the temporary one is gone.
  EXPECT_EQ(FQuestions,
            QStringList{QStringLiteral("existente.wav ya existe.\n¿Quiere reemplazarlo?")});
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "existente.wav"));
  EXPECT_FALSE(Exists(primero));

  // The next dialog offers the name chosen last.
  Start();
  formProgreso->btnDetener->click();
  ASSERT_TRUE(dialogo->isVisible());
  const QStringList ofrecido = dialogo->selectedFiles();
  const QString carpeta = dialogo->directory().absolutePath();
  AnswerDialog("");
  EXPECT_EQ(ofrecido, QStringList{QString::fromStdString(FSaveDir / "existente.wav")});
  EXPECT_EQ(carpeta, QString::fromStdString(FSaveDir.Path()));
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "existente.wav"));
  EXPECT_TRUE(FMessages.isEmpty());
}

// An existing file is never replaced without the question about that exact name, also when the
// dialog hands back the name without the suffix (as the GTK file chooser does) or the user says
// no: then the dialog comes back and nothing is touched.
TEST_F(Recording, NothingIsReplacedWithoutAskingByTheFinalName) {
  WriteWholeFile(FSaveDir / "viejo.wav", "contenido viejo");
  Start();
  const std::string archivo = formPrincipal->ArchivoTemporal();
  // As a native dialog may answer: the typed name, without the default suffix. No to the
  // question brings the dialog back.
  EstablecerSiguienteRespuesta(TRespuesta::No);
  formProgreso->btnDetener->click();
  AnswerDialog(FSaveDir / "viejo", true);
  AnswerDialog(FSaveDir / "nuevo", true);
  EXPECT_EQ(FDialogs, 2);
  EXPECT_EQ(FQuestions, QStringList{QStringLiteral("viejo.wav ya existe.\n¿Quiere reemplazarlo?")});
  EXPECT_EQ(ReadWholeFile(FSaveDir / "viejo.wav"), "contenido viejo");
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "nuevo.wav", false));
  EXPECT_FALSE(Exists(archivo));
}

TEST_F(Recording, AFailedMoveKeepsTheRecordingAndSaysSo) {
  Start();
  const std::string archivo = formPrincipal->ArchivoTemporal();
  Choose(FSaveDir / "no-existe/x.wav");
  formProgreso->btnDetener->click();
  EXPECT_TRUE(IsCompleteWav(archivo, false));
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages[0].contains(QString::fromStdString(archivo))) << FMessages[0].toStdString();
}

TEST_F(Recording, ANewRecordingWhileTheDialogIsOpen) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  const std::string primero = formPrincipal->ArchivoTemporal();
  formProgreso->btnDetener->click();
  // While the dialog is open the menu works again: a new recording starts.
  EXPECT_TRUE(formPrincipal->popupTrayGrabar->isEnabled());
  formPrincipal->popupTrayGrabar->trigger();
  ASSERT_TRUE(WaitUntil([] { return formProgreso->isVisible(); }));
  const std::string segundo = formPrincipal->ArchivoTemporal();
  AnswerDialog(FSaveDir / "primera.wav");
  EXPECT_NE(segundo, primero);
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "primera.wav"));
  EXPECT_FALSE(Exists(primero));
  // The new recording goes on untouched.
  EXPECT_TRUE(Recorder().Active());
  EXPECT_TRUE(Exists(segundo));

  Choose(FSaveDir / "segunda.wav");
  formProgreso->btnDetener->click();
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "segunda.wav", false));
  EXPECT_FALSE(Exists(segundo));
}

TEST_F(Recording, QuittingDuringARecordingSavesFirst) {
  Start();
  formProgreso->btnPausar->click();
  const std::string archivo = formPrincipal->ArchivoTemporal();
  Choose(FSaveDir / "al-salir");
  formPrincipal->popupTraySalir->trigger();
  EXPECT_EQ(FDialogs, 1);
  EXPECT_FALSE(Recorder().Active());
  // The default suffix was added to the name typed without one.
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "al-salir.wav", false));
  EXPECT_FALSE(Exists(archivo));
}

TEST_F(Recording, WithoutATemporaryFolderTheErrorIsShownAndNothingRecords) {
  // A file where the folder of recordings should be.
  WriteWholeFile(FStateDir / "ocupado", "");
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FStateDir / "ocupado"));
  QTimer::singleShot(0, formPrincipal->popupTrayGrabar, &QAction::trigger);
  ASSERT_TRUE(WaitUntil([this] { return !FErrors.isEmpty(); }));
  EXPECT_TRUE(FErrors.takeFirst().contains(QString::fromStdString(FStateDir / "ocupado")));
  EXPECT_FALSE(Recorder().Active());
  EXPECT_TRUE(formPrincipal->popupTrayGrabar->isEnabled());
}

TEST_F(Recording, ThePositionUsesTheRegionalSeparators) {
  AplicarSeparadoresRegionales(QLocale(QStringLiteral("es_ES")));
  Start();
  const bool hubo = WaitForLevel();
  const QString texto = formProgreso->lbPosicion->text();
  Cancel();
  formProgreso->btnDetener->click();
  SetRegionalSeparators(".", ":");
  ASSERT_TRUE(hubo);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^Posicion: \\d+,\\d\\d segs\\.$")).match(texto).hasMatch())
      << texto.toStdString();
}

TEST_F(Recording, ARecordingEndedByADeviceFailureIsOfferedForSaving) {
  TSimulatedWaveInDriver* simulado = &SteppedDriver();
  Start();
  ASSERT_TRUE(WaitForLevel());
  const std::string archivo = formPrincipal->ArchivoTemporal();
  Choose(FSaveDir / "rescatada.wav");

  simulado->EndCapture(WAVERR_DEVICELOST);
  ASSERT_TRUE(WaitUntil([this] { return FDialogs == 1; }));
  EXPECT_FALSE(Recorder().Active());
  EXPECT_FALSE(formProgreso->isVisible());
  EXPECT_TRUE(formPrincipal->popupTrayGrabar->isEnabled());
  EXPECT_TRUE(FMessages.contains(QStringLiteral("Se produjo un error imprevisto...")));
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "rescatada.wav"));
  EXPECT_FALSE(Exists(archivo));
}

// Ended on its own while paused: the next recording opens recording, with "Pausar" shown.
TEST_F(Recording, ARecordingEndedWhilePausedLeavesTheNextOneUnpaused) {
  TSimulatedWaveInDriver* simulado = &SteppedDriver();
  Start();
  ASSERT_TRUE(WaitForLevel());
  formProgreso->btnPausar->click();
  ASSERT_TRUE(Recorder().Paused());
  Cancel();
  simulado->EndCapture(WAVERR_DEVICELOST);
  ASSERT_TRUE(WaitUntil([this] { return FDialogs == 1; }));
  EXPECT_FALSE(Recorder().Paused());
  Start();
  EXPECT_FALSE(Recorder().Paused());
  EXPECT_TRUE(formProgreso->btnPausar->isVisible());
  EXPECT_FALSE(formProgreso->btnContinuar->isVisible());
  Cancel();
  formProgreso->btnDetener->click();
}

TEST_F(Recording, AnExceptionInARecorderEventIsShownAndRecordingGoesOn) {
  Recorder().OnLevel = [](TObject*, int32_t) {
    throw std::runtime_error("fallo en el manejador de nivel");
  };
  Start();
  ASSERT_TRUE(WaitUntil([this] {
    SteppedDriver().Produce(kStep);
    return !FErrors.isEmpty();
  }));
  EXPECT_EQ(FErrors.takeFirst(), QStringLiteral("fallo en el manejador de nivel"));
  EXPECT_TRUE(Recorder().Active());
  Recorder().OnLevel = nullptr;
  Cancel();
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogs, 1);
}

// The program's visible message boxes.
std::vector<QMessageBox*> OpenBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box != nullptr && box->isVisible()) boxes.push_back(box);
  }
  return boxes;
}

// Drops `bytes` of audio while no buffer is queued, then captures again once the buffers are
// back, which ends the stretch; gives where it began (the bytes captured before it).
uint64_t LoseAudio(uint64_t bytes) {
  EXPECT_TRUE(WaitUntil([] { return SteppedDriver().QueuedCount() == 2; }));
  const uint64_t before = SteppedDriver().CapturedBytes();
  // The two queued buffers of 16000 bytes, the front one partly filled, take this much yet.
  const uint64_t room = 2 * 16000 - before % 16000;
  const auto produced = SteppedDriver().Produce(room + bytes);
  EXPECT_EQ(produced.Dropped, bytes);
  EXPECT_TRUE(WaitUntil([] { return SteppedDriver().QueuedCount() == 2; }));
  SteppedDriver().Produce(4000);
  return before + produced.Captured;
}

// A stretch of lost audio is told with how long it was and where it lies in the recording.
TEST_F(Recording, LostAudioIsToldWithItsLengthAndPlace) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  const uint64_t at = LoseAudio(8000);  // half a second of the default 8 kHz 16-bit mono
  ASSERT_TRUE(WaitUntil([this] { return !FMessages.isEmpty(); }));
  EXPECT_EQ(FMessages.front(),
            QStringLiteral("Se produjo un error imprevisto...\n\nSe perdieron 0.50 segs. de audio "
                           "en la posición %1 segs. de la grabación.")
                .arg(QString::fromStdString(MillisecondsToText(at / 16, tfAutoHundredths))));
  EXPECT_TRUE(Recorder().Active());
  Cancel();
  formProgreso->btnDetener->click();
}

// A box never covers the progress window: one raised during a recording comes up beside it,
// one already open moves aside when a recording begins; the stretches of lost audio gather in
// one box while it is open; "Detener" stays within reach and works.
TEST_F(Recording, BoxesStandBesideTheProgressWindow) {
  FBoxes.MostrarTambien = true;  // the program's own boxes
  const auto beside = [](QMessageBox* box) {
    const QRect screen = formProgreso->screen()->availableGeometry();
    const QRect area = box->frameGeometry();
    return !area.intersects(formProgreso->frameGeometry()) && screen.contains(area);
  };
  QMessageBox* earlier = MostrarMensaje(QStringLiteral("Un aviso anterior"));
  ASSERT_NE(earlier, nullptr);
  Start();
  ASSERT_TRUE(WaitForLevel());
  EXPECT_TRUE(beside(earlier));

  LoseAudio(8000);
  ASSERT_TRUE(WaitUntil([] { return OpenBoxes().size() == 2; }));
  QMessageBox* lost = OpenBoxes()[0] == earlier ? OpenBoxes()[1] : OpenBoxes()[0];
  EXPECT_TRUE(beside(lost));
  EXPECT_FALSE(lost->frameGeometry().intersects(earlier->frameGeometry()));
  LoseAudio(4000);
  ASSERT_TRUE(
      WaitUntil([lost] { return lost->text().count(QStringLiteral("Se perdieron")) == 2; }));
  EXPECT_EQ(OpenBoxes().size(), 2u);
  EXPECT_TRUE(lost->text().startsWith(QStringLiteral("Se produjo un error imprevisto...\n\n")));
  EXPECT_TRUE(lost->text().contains(QStringLiteral("Se perdieron 0.25 segs. de audio")));
  EXPECT_TRUE(beside(lost));

  Cancel();
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogs, 1);
  EXPECT_FALSE(Recorder().Active());
  for (QMessageBox* box : OpenBoxes()) box->close();
}

TEST_F(Recording, WindowsAndMenuAtStart) {
  QStringList textos;
  for (QAction* entrada : formPrincipal->popupTray->actions()) {
    textos << (entrada->isSeparator() ? QStringLiteral("-") : entrada->text());
    if (!entrada->isSeparator()) {
      EXPECT_FALSE(entrada->icon().isNull()) << entrada->text().toStdString();
    }
  }
  EXPECT_EQ(textos, (QStringList{"Algunas opciones", "Comenzar a Grabar", "Acerca de...", "-",
                                 "Salir de Tirsolet"}));
  // No tray in these tests: no icon is made until one comes.
  EXPECT_EQ(formPrincipal->icoTray, nullptr);

  struct WindowCase {
    QWidget* Window;
    const char* Title;
    QSize Size;
  };
  for (const WindowCase& v : {WindowCase{formPrincipal, " Tirsolet", {288, 176}},
                              WindowCase{formProgreso, " Tirsolet", {201, 138}}}) {
    EXPECT_FALSE(v.Window->isVisible());
    EXPECT_EQ(v.Window->windowTitle(), QString::fromUtf8(v.Title));
    EXPECT_EQ(v.Window->minimumSize(), v.Size);
    EXPECT_EQ(v.Window->maximumSize(), v.Size);
    EXPECT_FALSE(v.Window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(v.Window->windowFlags() & Qt::WindowSystemMenuHint);
  }

  // The progress window's controls, their places, captions and tab order.
  EXPECT_EQ(formProgreso->grupoProgreso->geometry(), QRect(8, 8, 185, 121));
  EXPECT_EQ(formProgreso->grupoProgreso->title(), QStringLiteral(" Grabando..."));
  EXPECT_EQ(formProgreso->lbPosicion->text(), QStringLiteral("Posición:"));
  EXPECT_EQ(formProgreso->lbPosicion->pos(), QPoint(16, 20));
  EXPECT_EQ(formProgreso->simNivel->geometry(), QRect(16, 45, 49, 60));
  EXPECT_EQ(formProgreso->btnDetener->geometry(), QRect(80, 80, 91, 25));
  EXPECT_EQ(formProgreso->btnPausar->geometry(), QRect(80, 45, 91, 25));
  EXPECT_EQ(formProgreso->btnContinuar->geometry(), QRect(80, 45, 91, 25));
  EXPECT_EQ(formProgreso->btnDetener->text(), QStringLiteral("&Detener"));
  EXPECT_EQ(formProgreso->btnPausar->text(), QStringLiteral("&Pausar"));
  EXPECT_EQ(formProgreso->btnContinuar->text(), QStringLiteral("&Continuar"));
  EXPECT_TRUE(formProgreso->btnContinuar->isHidden());
  EXPECT_EQ(formProgreso->btnDetener->nextInFocusChain(), formProgreso->btnContinuar);
  EXPECT_EQ(formProgreso->btnContinuar->nextInFocusChain(), formProgreso->btnPausar);
}

TEST_F(Recording, QuittingWhileTheDialogIsOpenEndsOnceItIsAnswered) {
  Start();
  // Counts the main window's close requests: the one that ends the program.
  struct CloseCounter : QObject {
    int Cierres = 0;
    bool eventFilter(QObject*, QEvent* evento) override {
      if (evento->type() == QEvent::Close) ++Cierres;
      return false;
    }
  } cierres;
  formPrincipal->installEventFilter(&cierres);
  int cierresConElDialogoAbierto = -1;
  QTimer::singleShot(0, [&] {
    formProgreso->btnDetener->click();
    // "Salir de Tirsolet" while the save dialog is open: the dialog is answered first.
    formPrincipal->popupTraySalir->trigger();
    cierresConElDialogoAbierto = cierres.Cierres;
    AnswerDialog(FSaveDir / "antes-de-salir.wav");
  });
  QTimer::singleShot(15000, [] { QCoreApplication::exit(1); });  // the program never ended
  EXPECT_EQ(QCoreApplication::exec(), 0);
  formPrincipal->removeEventFilter(&cierres);
  EXPECT_EQ(cierresConElDialogoAbierto, 0);
  EXPECT_EQ(cierres.Cierres, 1);
  EXPECT_EQ(FDialogs, 1);
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "antes-de-salir.wav", false));
}

// ---- Recordings that an earlier run left behind ---------------------------------------------

namespace {

// The image an interrupted recording leaves: a 46-byte header whose sizes were never written
// (Mono16bit8000Hz, 16000 bytes a second), then `muestras` bytes.
std::string Interrupted(size_t muestras) {
  std::string bytes(
      "RIFF\0\0\0\0WAVEfmt "
      "\x12\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0\0\0data\0\0\0\0",
      46);
  return bytes + std::string(muestras, '\x11');
}

}  // namespace

class Recovery : public Recording {
 protected:
  void SetUp() override {
    Recording::SetUp();
    ASSERT_EQ(mkdir((FStateDir / "tirsolet").c_str(), 0700), 0);
  }
  std::string InFolder(const std::string& nombre) { return FStateDir / ("tirsolet/" + nombre); }
};

// Yes saves it where the user says; No deletes it; Cancel in the dialog keeps it for the next
// start. Several are offered one after the other, oldest first; one cut before its first buffer
// holds nothing and goes without a question.
TEST_F(Recovery, EachInterruptedRecordingIsOfferedInTurn) {
  WriteWholeFile(InFolder("1.wav"), Interrupted(16000));          // 1 s
  WriteWholeFile(InFolder("2.wav"), Interrupted(2 * 16000 + 1));  // 2 s and half a sample
  WriteWholeFile(InFolder("3.wav"), Interrupted(8000));           // 0.5 s
  WriteWholeFile(InFolder("4.wav"), Interrupted(0));              // nothing captured yet
  const auto fechar = [](const std::string& ruta, time_t segundos) {
    struct timespec tiempos[2] = {{segundos, 0}, {segundos, 0}};
    return utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0) == 0;
  };
  ASSERT_TRUE(fechar(InFolder("1.wav"), 1000) && fechar(InFolder("2.wav"), 2000) &&
              fechar(InFolder("3.wav"), 3000));

  for (const TRespuesta respuesta : {TRespuesta::Si, TRespuesta::No, TRespuesta::Si})
    EstablecerSiguienteRespuesta(respuesta);
  // The first is saved, the third's dialog is cancelled.
  Choose(FSaveDir / "recuperada.wav");
  Cancel();
  formPrincipal->OfrecerGrabacionesInterrumpidas();

  EXPECT_EQ(FQuestions,
            (QStringList{QStringLiteral("Se encontró una grabación que no se llegó a guardar (1.00 "
                                        "segs.). ¿Quiere guardarla?"),
                         QStringLiteral("Se encontró una grabación que no se llegó a guardar (2.00 "
                                        "segs.). ¿Quiere guardarla?"),
                         QStringLiteral("Se encontró una grabación que no se llegó a guardar (0.50 "
                                        "segs.). ¿Quiere guardarla?")}));
  EXPECT_EQ(FDialogs, 2);
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "recuperada.wav"));
  EXPECT_EQ(ReadWholeFile(FSaveDir / "recuperada.wav").size(), 46u + 16000u);
  EXPECT_FALSE(Exists(InFolder("1.wav")));
  EXPECT_FALSE(Exists(InFolder("2.wav")));
  EXPECT_TRUE(IsCompleteWav(InFolder("3.wav"))) << "cancel keeps it, repaired";
  EXPECT_FALSE(Exists(InFolder("4.wav")));
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join("\n").toStdString();
}

// A file that is not a recording of ours, or too short to be one, is reported once and left as
// it is; a recording that another running program holds is neither offered nor touched.
TEST_F(Recovery, ForeignFilesAreReportedAndLeftAndLiveOnesUntouched) {
  WriteWholeFile(InFolder("4.wav"),
                 "basura que no es un WAV, pero es lo bastante larga para serlo");
  WriteWholeFile(InFolder("5.wav"), Interrupted(0).substr(0, 30));
  const tirsolet::platform::TLockedFile viva =
      tirsolet::platform::CreateInProgressFile(FStateDir / "tirsolet", [](uint64_t) { return 6; });
  WriteWholeFile(viva.Path, Interrupted(100));

  formPrincipal->OfrecerGrabacionesInterrumpidas();
  EXPECT_TRUE(FQuestions.isEmpty());
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages[0].contains(QString::fromStdString(InFolder("4.wav"))));
  EXPECT_TRUE(FMessages[0].contains(QString::fromStdString(InFolder("5.wav"))));
  EXPECT_FALSE(FMessages[0].contains(QString::fromStdString(viva.Path)));
  EXPECT_EQ(ReadWholeFile(InFolder("4.wav")),
            "basura que no es un WAV, pero es lo bastante larga para serlo");
  EXPECT_EQ(ReadWholeFile(InFolder("5.wav")), Interrupted(0).substr(0, 30));
  EXPECT_EQ(ReadWholeFile(viva.Path), Interrupted(100));
}

// A recording of this run is held until it is saved: a second program looking for interrupted
// recordings meanwhile finds nothing, also while its save dialog is open.
TEST_F(Recording, ARecordingInProgressIsNoOrphan) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  EXPECT_TRUE(tirsolet::platform::FindOrphans(FStateDir / "tirsolet").empty());
  formProgreso->btnDetener->click();
  EXPECT_TRUE(tirsolet::platform::FindOrphans(FStateDir / "tirsolet").empty());
  AnswerDialog(FSaveDir / "x.wav");
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "x.wav"));
}

// ---- A recording stays ours and whole ------------------------------------------------------

namespace {

// What follows "sigue en " in a message: the file it says the recording is in.
std::string NamedIn(const QString& mensaje) {
  const qsizetype at = mensaje.lastIndexOf(QStringLiteral("sigue en "));
  return at < 0 ? std::string() : mensaje.mid(at + 9).toStdString();
}

}  // namespace

// The recording is saved from the file the program holds open. Deleted by name while it was
// recorded (a cleaner, a slip in a shell), it is saved whole; when that save fails, it is given a
// name again in the folder of recordings, and the message names that file.
TEST_F(Recording, ARecordingDeletedByNameIsSavedWhole) {
  for (const bool guardable : {true, false}) {
    SCOPED_TRACE(guardable ? "saved" : "the save fails");
    FMessages.clear();
    Start();
    ASSERT_TRUE(WaitForLevel());
    const std::string archivo = formPrincipal->ArchivoTemporal();
    // The test's own look at the same file, to compare with what is saved.
    const tirsolet::platform::TFileDescriptor mirada(open(archivo.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(mirada.IsOpen());
    ASSERT_EQ(unlink(archivo.c_str()), 0);
    for (int i = 0; i < 3; ++i) SteppedDriver().Produce(kStep);
    const std::string destino = guardable ? FSaveDir / "entera.wav" : FSaveDir / "falta/entera.wav";
    Choose(destino);
    formProgreso->btnDetener->click();
    const std::string grabado = ReadWholeFile("/proc/self/fd/" + std::to_string(mirada.Get()));
    ASSERT_TRUE(ReadWaveFile("/proc/self/fd/" + std::to_string(mirada.Get())).Valid);
    if (guardable) {
      EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join("\n").toStdString();
      EXPECT_TRUE(ReadWholeFile(destino) == grabado)
          << ReadWholeFile(destino).size() << " bytes saved of " << grabado.size();
    } else {
      ASSERT_EQ(FMessages.size(), 1);
      const std::string donde = NamedIn(FMessages[0]);
      EXPECT_EQ(donde.rfind(FStateDir / "tirsolet/", 0), 0u) << FMessages[0].toStdString();
      EXPECT_TRUE(ReadWholeFile(donde) == grabado) << donde;
    }
  }
}

// Ended from outside (SIGTERM, the session's end) after its file was deleted by name: the
// recording is finished all the same, in a file of its own in the folder of recordings.
TEST_F(Recording, ARecordingDeletedByNameIsKeptWhenTheProgramEnds) {
  Start();
  ASSERT_TRUE(WaitForLevel());
  ASSERT_EQ(unlink(formPrincipal->ArchivoTemporal().c_str()), 0);
  formPrincipal->TerminarAlSalir();
  const std::vector<std::string> quedan = Names(FStateDir / "tirsolet");
  ASSERT_EQ(quedan.size(), 1u);
  EXPECT_TRUE(IsCompleteWav(FStateDir / ("tirsolet/" + quedan[0])));
}

// A file put under the recording's name (by whoever could write to the folder) is never taken
// for the recording: the recording is saved, and that file stays as it was; a cancelled dialog
// leaves it too.
TEST_F(Recording, AFileSwappedInIsNeverTakenForTheRecording) {
  for (const bool guardar : {true, false}) {
    SCOPED_TRACE(guardar ? "saved" : "cancelled");
    Start();
    ASSERT_TRUE(WaitForLevel());
    const std::string archivo = formPrincipal->ArchivoTemporal();
    const std::string apartado = FSaveDir / "apartada";
    ASSERT_EQ(rename(archivo.c_str(), apartado.c_str()), 0);
    WriteWholeFile(archivo, "de otro");
    guardar ? Choose(FSaveDir / "mia.wav") : Cancel();
    formProgreso->btnDetener->click();
    EXPECT_EQ(ReadWholeFile(archivo), "de otro");
    if (guardar) {
      EXPECT_TRUE(IsCompleteWav(FSaveDir / "mia.wav"));
      EXPECT_TRUE(ReadWholeFile(FSaveDir / "mia.wav") == ReadWholeFile(apartado));
    }
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join("\n").toStdString();
    ASSERT_EQ(unlink(archivo.c_str()), 0);
    ASSERT_EQ(unlink(apartado.c_str()), 0);
  }
}

// Another user's files in the folder, ours in look (a header of ours, 46 bytes of it), are not
// ours: named in the report, never repaired, offered or deleted.
TEST_F(Recovery, OtherUsersFilesAreListedAndLeftAsTheyAre) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::vector<std::pair<std::string, std::string>> ajenos{
      {InFolder("7.wav"), Interrupted(16000)}, {InFolder("8.wav"), Interrupted(0)}};
  for (const auto& [ruta, contenido] : ajenos) {
    WriteWholeFile(ruta, contenido);
    ASSERT_EQ(chown(ruta.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(ruta.c_str(), 0666), 0);
  }
  formPrincipal->OfrecerGrabacionesInterrumpidas();
  EXPECT_TRUE(FQuestions.isEmpty());
  ASSERT_EQ(FMessages.size(), 1);
  for (const auto& [ruta, contenido] : ajenos) {
    EXPECT_TRUE(FMessages[0].contains(QString::fromStdString(ruta))) << FMessages[0].toStdString();
    EXPECT_TRUE(ReadWholeFile(ruta) == contenido) << ruta;
  }
}

// The folder full of junk (2000 files, among them every name from 0.wav to 999.wav): one short
// report of the first few and how many more, and recording still works.
TEST_F(Recovery, ManyFilesInTheFolderGiveAShortListAndRecordingGoesOn) {
  for (int n = 0; n < 2000; ++n) WriteWholeFile(InFolder(std::to_string(n) + ".wav"), "basura");
  formPrincipal->OfrecerGrabacionesInterrumpidas();
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_LE(FMessages[0].count(QLatin1Char('\n')), 8) << FMessages[0].toStdString();
  EXPECT_TRUE(FMessages[0].contains(QStringLiteral("y 1995 más"))) << FMessages[0].toStdString();
  Start();
  EXPECT_TRUE(Recorder().Active());
  Cancel();
  formProgreso->btnDetener->click();
  EXPECT_EQ(Names(FStateDir / "tirsolet").size(), 2000u);
}

// The recovery question closed without an answer (Escape, its close button) keeps the recording
// for the next start, repaired; only an explicit No deletes it.
TEST_F(Recovery, OnlyAnExplicitNoDeletesTheInterruptedRecording) {
  // No answer given beforehand: the program's own box is shown.
  struct Case {
    const char* Name;
    std::function<void(QMessageBox&)> Answer;
    bool Kept;
  };
  const Case cases[] = {
      {"Escape", [](QMessageBox& caja) { QTest::keyClick(&caja, Qt::Key_Escape); }, true},
      {"closed", [](QMessageBox& caja) { caja.close(); }, true},
      {"No", [](QMessageBox& caja) { caja.button(QMessageBox::No)->click(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(InFolder("1.wav"), Interrupted(16000));
    formPrincipal->OfrecerGrabacionesInterrumpidas();
    QMessageBox* pregunta = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (pregunta = VisibleWindow<QMessageBox>()) != nullptr; }));
    c.Answer(*pregunta);
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow<QMessageBox>() == nullptr; }));
    EXPECT_EQ(FDialogs, 0);
    EXPECT_EQ(Exists(InFolder("1.wav")), c.Kept);
    if (c.Kept) {
      EXPECT_TRUE(IsCompleteWav(InFolder("1.wav")));
    }
    // As at the next start: the lock of this run let go.
    DestroyWindows();
    CreateWindows();
  }
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join("\n").toStdString();
}
