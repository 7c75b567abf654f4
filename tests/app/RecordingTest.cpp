// SPDX-License-Identifier: GPL-3.0-or-later
// Recording from the tray through the Qt shell's widgets: the menu, the tray icon's clicks, the
// progress window's label, bar and buttons, the save dialog and the boxes as Qt shows them, and
// the end of the event loop; with the simulated capture driver. What the flow does behind them
// (saving, recovery, errors) is tested against a fake view in tests/flow/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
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

  TStockAudioRecorder& Recorder() { return formPrincipal->Flujo().Grabador(); }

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
  const std::string archivo = formPrincipal->Flujo().ArchivoTemporal();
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
  EXPECT_EQ(formPrincipal->Flujo().ArchivoTemporal(), archivo);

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
  const std::string primero = formPrincipal->Flujo().ArchivoTemporal();
  ASSERT_TRUE(WaitForLevel());
  // The dialog stays open while the test looks at it: nothing waits for its answer.
  formProgreso->btnDetener->click();
  QPointer<QFileDialog> dialogo = formPrincipal->dlgGuardar;
  ASSERT_TRUE(dialogo && dialogo->isVisible());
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
  // The answered dialog is gone (with its file-system model, the model's thread and watches).
  EXPECT_TRUE(WaitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialogo.isNull();
  }));
  EXPECT_TRUE(formPrincipal->dlgGuardar.isNull());

  // The next dialog, a new one, offers the name chosen last.
  Start();
  formProgreso->btnDetener->click();
  dialogo = formPrincipal->dlgGuardar;
  ASSERT_TRUE(dialogo && dialogo->isVisible());
  const QStringList ofrecido = dialogo->selectedFiles();
  const QString carpeta = dialogo->directory().absolutePath();
  AnswerDialog("");
  EXPECT_EQ(ofrecido, QStringList{QString::fromStdString(FSaveDir / "existente.wav")});
  EXPECT_EQ(carpeta, QString::fromStdString(FSaveDir.Path()));
  EXPECT_TRUE(IsCompleteWav(FSaveDir / "existente.wav"));
  EXPECT_TRUE(FMessages.isEmpty());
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

class Recovery : public Recording {
 protected:
  void SetUp() override {
    Recording::SetUp();
    ASSERT_EQ(mkdir((FStateDir / "tirsolet").c_str(), 0700), 0);
  }
  std::string InFolder(const std::string& nombre) { return FStateDir / ("tirsolet/" + nombre); }
};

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
    WriteWholeFile(InFolder("1.wav"), InterruptedRecording(16000));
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
