// SPDX-License-Identifier: GPL-3.0-or-later
// Recording from the tray: the menu, the progress window, pausing, stopping and saving, with the
// simulated capture driver and the save dialog answered by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>

#include "Files.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "WaveImage.h"
#include "app/Aplicacion.h"
#include "app/MedidorNivel.h"
#include "app/SeparadoresRegionales.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "capture/WaveRecorders.h"
#include "capture/driver/SimulatedDriver.h"
#include "qt/Windows.h"
#include "wave/RegionalSettings.h"

namespace {

// A finished WAV file: RIFF and data sizes that match the file; with samples unless the recording
// was stopped before its first buffer.
::testing::AssertionResult EsWavCompleto(const std::string& ruta, bool conMuestras = true) {
  const WaveImage imagen = ReadWaveFile(ruta);
  if (!imagen.Valid) return ::testing::AssertionFailure() << ruta << ": " << imagen.Problem;
  if (conMuestras && imagen.Data.empty())
    return ::testing::AssertionFailure() << ruta << ": no samples";
  return ::testing::AssertionSuccess();
}

}  // namespace

class Recording : public WindowsTest {
 protected:
  void SetUp() override {
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FTemporal.Path()));
    EstablecerMostradorErrores([this](const QString& texto) { FErrores << texto; });
    SteppedDriver().ClearFailures();
    CreateWindows();
    formPrincipal->MostrarMensaje = [this](const QString& texto) { FMensajes << texto; };
    formPrincipal->EjecutarDialogoGuardar = [this](QFileDialog& dialogo) {
      ++FDialogos;
      return FRespuesta ? FRespuesta(dialogo) : int(QDialog::Rejected);
    };
    formPrincipal->ResponderPregunta = [this](const QString& pregunta) {
      FPreguntas << pregunta;
      return FRespuestaPregunta ? FRespuestaPregunta(pregunta) : true;
    };
  }

  void TearDown() override {
    WindowsTest::TearDown();
    EstablecerMostradorErrores(nullptr);
    qunsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(FErrores.isEmpty()) << FErrores.join(QStringLiteral("\n")).toStdString();
  }

  TStockAudioRecorder& Grabador() { return *formPrincipal->Grabador; }

  // Starts from the tray menu and waits for the progress window.
  void Comenzar() {
    formPrincipal->popupTrayGrabar->trigger();
    ASSERT_TRUE(WaitUntil([] { return formProgreso->isVisible(); }));
  }

  // Captures until a buffer of the recording comes back filled and the progress window shows
  // its level and position.
  bool EsperarNivel() {
    return WaitUntil([] {
      SteppedDriver().Produce(kPaso);
      return formProgreso->lbPosicion->text() != "Posicion: 0.00 segs." &&
             formProgreso->lbPosicion->text().startsWith("Posicion: ");
    });
  }
  static constexpr uint64_t kPaso = 4000;  // bytes captured at each step

  // The dialog's answer: this name, accepted.
  static std::function<int(QFileDialog&)> Elegir(const std::string& ruta) {
    return [ruta](QFileDialog& dialogo) {
      dialogo.selectFile(QString::fromStdString(ruta));
      return int(QDialog::Accepted);
    };
  }

  TempFolder FTemporal;
  TempFolder FDestino;
  std::function<int(QFileDialog&)> FRespuesta;
  int FDialogos = 0;
  QStringList FMensajes;
  QStringList FErrores;
  std::function<bool(const QString&)> FRespuestaPregunta;
  QStringList FPreguntas;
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

  Comenzar();
  EXPECT_EQ(entradas(), (std::vector<bool>{false, false, false, true}));
  const std::string archivo = formPrincipal->ArchivoTemporal();
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^%1/\\d{1,3}\\.wav$").arg(QString::fromStdString(FTemporal / "tirsolet")))
          .match(QString::fromStdString(archivo))
          .hasMatch())
      << archivo;

  // The label and the bar follow the level events.
  ASSERT_TRUE(EsperarNivel());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Posicion: \\d+\\.\\d\\d segs\\.$"))
                  .match(formProgreso->lbPosicion->text())
                  .hasMatch())
      << formProgreso->lbPosicion->text().toStdString();
  EXPECT_GT(formProgreso->simNivel->Value(), 0);
  EXPECT_LE(formProgreso->lbPosicion->width(), 129);

  // A double click while recording starts nothing new.
  formPrincipal->icoTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(formPrincipal->ArchivoTemporal(), archivo);

  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogos, 1);
  EXPECT_FALSE(Grabador().Active());
  EXPECT_FALSE(formProgreso->isVisible());
  EXPECT_EQ(entradas(), todas);
  EXPECT_EQ(formProgreso->lbPosicion->text(), QStringLiteral("Posicion: 0.00 segs."));
  EXPECT_EQ(formProgreso->simNivel->Value(), 0);
  // Cancelled: the recording exists nowhere.
  EXPECT_FALSE(Exists(archivo));
  EXPECT_TRUE(FMensajes.isEmpty());
}

TEST_F(Recording, ADoubleClickStartsAndASingleClickDoesNot) {
  formPrincipal->icoTrayActivated(QSystemTrayIcon::Trigger);
  formPrincipal->icoTrayActivated(QSystemTrayIcon::MiddleClick);
  EXPECT_FALSE(Grabador().Active());
  formPrincipal->icoTrayActivated(QSystemTrayIcon::MiddleClick);  // the second half
  EXPECT_TRUE(Grabador().Active());
  formProgreso->btnDetener->click();

  formPrincipal->icoTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(Grabador().Active());
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogos, 2);
}

TEST_F(Recording, PauseResumeAndStopWhilePaused) {
  Comenzar();
  formProgreso->btnPausar->click();
  EXPECT_TRUE(Grabador().Paused());
  EXPECT_TRUE(formProgreso->btnContinuar->isVisible());
  EXPECT_FALSE(formProgreso->btnPausar->isVisible());

  formProgreso->btnContinuar->click();
  EXPECT_FALSE(Grabador().Paused());
  EXPECT_FALSE(formProgreso->btnContinuar->isVisible());
  EXPECT_TRUE(formProgreso->btnPausar->isVisible());
  ASSERT_TRUE(EsperarNivel());

  // "Detener" while paused: resumes, stops, asks; the next recording opens unpaused.
  formProgreso->btnPausar->click();
  FRespuesta = Elegir(FDestino / "pausada.wav");
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogos, 1);
  EXPECT_FALSE(Grabador().Paused());
  EXPECT_TRUE(EsWavCompleto(FDestino / "pausada.wav"));

  FRespuesta = nullptr;
  Comenzar();
  EXPECT_FALSE(Grabador().Paused());
  EXPECT_TRUE(formProgreso->btnPausar->isVisible());
  EXPECT_FALSE(formProgreso->btnContinuar->isVisible());
  formProgreso->btnDetener->click();
}

TEST_F(Recording, TheSaveDialogOffersTheNameChosenLastTime) {
  Comenzar();
  WriteWholeFile(FDestino / "existente.wav", "contenido viejo");
  QString titulo, filtro, sufijo;
  bool confirma = false;
  FRespuesta = [&](QFileDialog& dialogo) {
    titulo = dialogo.windowTitle();
    filtro = dialogo.nameFilters().join(QStringLiteral(";"));
    sufijo = dialogo.defaultSuffix();
    confirma = dialogo.acceptMode() == QFileDialog::AcceptSave;
    return Elegir(FDestino / "existente.wav")(dialogo);
  };
  const std::string primero = formPrincipal->ArchivoTemporal();
  ASSERT_TRUE(EsperarNivel());
  formProgreso->btnDetener->click();
  EXPECT_EQ(titulo, QStringLiteral(" Eliga dónde quiere guardar el archivo de sonido"));
  EXPECT_EQ(filtro, QStringLiteral("Archivos de sonido (*.wav)"));
  EXPECT_EQ(sufijo, QStringLiteral("wav"));
  EXPECT_TRUE(confirma);
  // Asked once about the existing file, by its final name; after yes it was replaced by the
  // recording and the temporary one is gone.
  EXPECT_EQ(FPreguntas, QStringList{QStringLiteral("existente.wav ya existe.\n¿Quiere reemplazarlo?")});
  EXPECT_TRUE(EsWavCompleto(FDestino / "existente.wav"));
  EXPECT_FALSE(Exists(primero));

  // The next dialog offers the name chosen last.
  QStringList ofrecido;
  FRespuesta = [&](QFileDialog& dialogo) {
    ofrecido = dialogo.selectedFiles();
    return int(QDialog::Rejected);
  };
  Comenzar();
  formProgreso->btnDetener->click();
  EXPECT_EQ(ofrecido, QStringList{QString::fromStdString(FDestino / "existente.wav")});
  EXPECT_TRUE(EsWavCompleto(FDestino / "existente.wav"));
  EXPECT_TRUE(FMensajes.isEmpty());
}

// An existing file is never replaced without the question about that exact name, also when the
// dialog hands back the name without the suffix (as the GTK file chooser does) or the user says
// no: then the dialog comes back and nothing is touched.
TEST_F(Recording, NothingIsReplacedWithoutAskingByTheFinalName) {
  WriteWholeFile(FDestino / "viejo.wav", "contenido viejo");
  Comenzar();
  const std::string archivo = formPrincipal->ArchivoTemporal();
  int vueltas = 0;
  FRespuesta = [&](QFileDialog& dialogo) {
    ++vueltas;
    const std::string nombre = vueltas == 1 ? "viejo" : "nuevo";
    // As a native dialog may answer: the typed name, without the default suffix.
    dialogo.setDefaultSuffix(QString());
    dialogo.selectFile(QString::fromStdString(FDestino / nombre));
    dialogo.setDefaultSuffix(QStringLiteral("wav"));
    return int(QDialog::Accepted);
  };
  FRespuestaPregunta = [](const QString&) { return false; };
  formProgreso->btnDetener->click();
  EXPECT_EQ(vueltas, 2);
  EXPECT_EQ(FPreguntas, QStringList{QStringLiteral("viejo.wav ya existe.\n¿Quiere reemplazarlo?")});
  EXPECT_EQ(ReadWholeFile(FDestino / "viejo.wav"), "contenido viejo");
  EXPECT_TRUE(EsWavCompleto(FDestino / "nuevo.wav", false));
  EXPECT_FALSE(Exists(archivo));
}

TEST_F(Recording, AFailedMoveKeepsTheRecordingAndSaysSo) {
  Comenzar();
  const std::string archivo = formPrincipal->ArchivoTemporal();
  FRespuesta = Elegir(FDestino / "no-existe/x.wav");
  formProgreso->btnDetener->click();
  EXPECT_TRUE(EsWavCompleto(archivo, false));
  ASSERT_EQ(FMensajes.size(), 1);
  EXPECT_TRUE(FMensajes[0].contains(QString::fromStdString(archivo))) << FMensajes[0].toStdString();
}

TEST_F(Recording, ANewRecordingWhileTheDialogIsOpen) {
  Comenzar();
  ASSERT_TRUE(EsperarNivel());
  const std::string primero = formPrincipal->ArchivoTemporal();
  std::string segundo;
  FRespuesta = [&](QFileDialog& dialogo) {
    // While the dialog is open the menu works again: a new recording starts.
    EXPECT_TRUE(formPrincipal->popupTrayGrabar->isEnabled());
    formPrincipal->popupTrayGrabar->trigger();
    EXPECT_TRUE(WaitUntil([] { return formProgreso->isVisible(); }));
    segundo = formPrincipal->ArchivoTemporal();
    return Elegir(FDestino / "primera.wav")(dialogo);
  };
  formProgreso->btnDetener->click();
  EXPECT_NE(segundo, primero);
  EXPECT_TRUE(EsWavCompleto(FDestino / "primera.wav"));
  EXPECT_FALSE(Exists(primero));
  // The new recording goes on untouched.
  EXPECT_TRUE(Grabador().Active());
  EXPECT_TRUE(Exists(segundo));

  FRespuesta = Elegir(FDestino / "segunda.wav");
  formProgreso->btnDetener->click();
  EXPECT_TRUE(EsWavCompleto(FDestino / "segunda.wav", false));
  EXPECT_FALSE(Exists(segundo));
}

TEST_F(Recording, QuittingDuringARecordingSavesFirst) {
  Comenzar();
  formProgreso->btnPausar->click();
  const std::string archivo = formPrincipal->ArchivoTemporal();
  FRespuesta = Elegir(FDestino / "al-salir");
  formPrincipal->popupTraySalir->trigger();
  EXPECT_EQ(FDialogos, 1);
  EXPECT_FALSE(Grabador().Active());
  // The default suffix was added to the name typed without one.
  EXPECT_TRUE(EsWavCompleto(FDestino / "al-salir.wav", false));
  EXPECT_FALSE(Exists(archivo));
}

TEST_F(Recording, WithoutATemporaryFolderTheErrorIsShownAndNothingRecords) {
  // A file where the folder of recordings should be.
  WriteWholeFile(FTemporal / "ocupado", "");
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FTemporal / "ocupado"));
  QTimer::singleShot(0, formPrincipal->popupTrayGrabar, &QAction::trigger);
  ASSERT_TRUE(WaitUntil([this] { return !FErrores.isEmpty(); }));
  EXPECT_TRUE(FErrores.takeFirst().contains(QString::fromStdString(FTemporal / "ocupado")));
  EXPECT_FALSE(Grabador().Active());
  EXPECT_TRUE(formPrincipal->popupTrayGrabar->isEnabled());
}

TEST_F(Recording, ThePositionUsesTheRegionalSeparators) {
  AplicarSeparadoresRegionales(QLocale(QStringLiteral("es_ES")));
  Comenzar();
  const bool hubo = EsperarNivel();
  const QString texto = formProgreso->lbPosicion->text();
  formProgreso->btnDetener->click();
  SetRegionalSeparators(".", ":");
  ASSERT_TRUE(hubo);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^Posicion: \\d+,\\d\\d segs\\.$")).match(texto).hasMatch())
      << texto.toStdString();
}

TEST_F(Recording, ARecordingEndedByADeviceFailureIsOfferedForSaving) {
  TSimulatedWaveInDriver* simulado = &SteppedDriver();
  Comenzar();
  ASSERT_TRUE(EsperarNivel());
  const std::string archivo = formPrincipal->ArchivoTemporal();
  FRespuesta = Elegir(FDestino / "rescatada.wav");

  simulado->EndCapture(WAVERR_DEVICELOST);
  ASSERT_TRUE(WaitUntil([this] { return FDialogos == 1; }));
  EXPECT_FALSE(Grabador().Active());
  EXPECT_FALSE(formProgreso->isVisible());
  EXPECT_TRUE(formPrincipal->popupTrayGrabar->isEnabled());
  EXPECT_TRUE(FMensajes.contains(QStringLiteral("Se produjo un error imprevisto...")));
  EXPECT_TRUE(EsWavCompleto(FDestino / "rescatada.wav"));
  EXPECT_FALSE(Exists(archivo));
}

// Ended on its own while paused: the next recording opens recording, with "Pausar" shown.
TEST_F(Recording, ARecordingEndedWhilePausedLeavesTheNextOneUnpaused) {
  TSimulatedWaveInDriver* simulado = &SteppedDriver();
  Comenzar();
  ASSERT_TRUE(EsperarNivel());
  formProgreso->btnPausar->click();
  ASSERT_TRUE(Grabador().Paused());
  simulado->EndCapture(WAVERR_DEVICELOST);
  ASSERT_TRUE(WaitUntil([this] { return FDialogos == 1; }));
  EXPECT_FALSE(Grabador().Paused());
  Comenzar();
  EXPECT_FALSE(Grabador().Paused());
  EXPECT_TRUE(formProgreso->btnPausar->isVisible());
  EXPECT_FALSE(formProgreso->btnContinuar->isVisible());
  formProgreso->btnDetener->click();
}

TEST_F(Recording, AnExceptionInARecorderEventIsShownAndRecordingGoesOn) {
  Grabador().OnLevel = [](TObject*, int32_t) {
    throw std::runtime_error("fallo en el manejador de nivel");
  };
  Comenzar();
  ASSERT_TRUE(WaitUntil([this] {
    SteppedDriver().Produce(kPaso);
    return !FErrores.isEmpty();
  }));
  EXPECT_EQ(FErrores.takeFirst(), QStringLiteral("fallo en el manejador de nivel"));
  EXPECT_TRUE(Grabador().Active());
  Grabador().OnLevel = nullptr;
  formProgreso->btnDetener->click();
  EXPECT_EQ(FDialogos, 1);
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
  EXPECT_TRUE(formPrincipal->icoTray->toolTip().isEmpty());

  struct TVentana {
    QWidget* Ventana;
    const char* Titulo;
    QSize Tamano;
  };
  for (const TVentana& v : {TVentana{formPrincipal, " Tirsolet", {288, 176}},
                            TVentana{formProgreso, " Tirsolet", {201, 138}}}) {
    EXPECT_FALSE(v.Ventana->isVisible());
    EXPECT_EQ(v.Ventana->windowTitle(), QString::fromUtf8(v.Titulo));
    EXPECT_EQ(v.Ventana->minimumSize(), v.Tamano);
    EXPECT_EQ(v.Ventana->maximumSize(), v.Tamano);
    EXPECT_FALSE(v.Ventana->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(v.Ventana->windowFlags() & Qt::WindowSystemMenuHint);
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
  Comenzar();
  // Counts the main window's close requests: the one that ends the program.
  struct TContarCierres : QObject {
    int Cierres = 0;
    bool eventFilter(QObject*, QEvent* evento) override {
      if (evento->type() == QEvent::Close) ++Cierres;
      return false;
    }
  } cierres;
  formPrincipal->installEventFilter(&cierres);
  int cierresConElDialogoAbierto = -1;
  FRespuesta = [&](QFileDialog& dialogo) {
    // "Salir de Tirsolet" while the save dialog is open: the dialog is answered first.
    formPrincipal->popupTraySalir->trigger();
    cierresConElDialogoAbierto = cierres.Cierres;
    return Elegir(FDestino / "antes-de-salir.wav")(dialogo);
  };
  QTimer::singleShot(0, formProgreso->btnDetener, &QPushButton::click);
  QTimer::singleShot(15000, [] { QCoreApplication::exit(1); });  // the program never ended
  EXPECT_EQ(QCoreApplication::exec(), 0);
  formPrincipal->removeEventFilter(&cierres);
  EXPECT_EQ(cierresConElDialogoAbierto, 0);
  EXPECT_EQ(cierres.Cierres, 1);
  EXPECT_EQ(FDialogos, 1);
  EXPECT_TRUE(EsWavCompleto(FDestino / "antes-de-salir.wav", false));
}

// ---- Recordings that an earlier run left behind ---------------------------------------------

namespace {

// The image an interrupted recording leaves: a 46-byte header whose sizes were never written
// (Mono16bit8000Hz, 16000 bytes a second), then `muestras` bytes.
std::string Interrumpida(size_t muestras) {
  std::string bytes("RIFF\0\0\0\0WAVEfmt \x12\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0\0\0data\0\0\0\0",
                    46);
  return bytes + std::string(muestras, '\x11');
}

}  // namespace

class Recovery : public Recording {
 protected:
  void SetUp() override {
    Recording::SetUp();
    ASSERT_EQ(mkdir((FTemporal / "tirsolet").c_str(), 0700), 0);
  }
  std::string EnCarpeta(const std::string& nombre) { return FTemporal / ("tirsolet/" + nombre); }
};

// Yes saves it where the user says; No deletes it; Cancel in the dialog keeps it for the next
// start. Several are offered one after the other, oldest first; one cut before its first buffer
// holds nothing and goes without a question.
TEST_F(Recovery, EachInterruptedRecordingIsOfferedInTurn) {
  WriteWholeFile(EnCarpeta("1.wav"), Interrumpida(16000));          // 1 s
  WriteWholeFile(EnCarpeta("2.wav"), Interrumpida(2 * 16000 + 1));  // 2 s and half a sample
  WriteWholeFile(EnCarpeta("3.wav"), Interrumpida(8000));           // 0.5 s
  WriteWholeFile(EnCarpeta("4.wav"), Interrumpida(0));              // nothing captured yet
  const auto fechar = [](const std::string& ruta, time_t segundos) {
    struct timespec tiempos[2] = {{segundos, 0}, {segundos, 0}};
    return utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0) == 0;
  };
  ASSERT_TRUE(fechar(EnCarpeta("1.wav"), 1000) && fechar(EnCarpeta("2.wav"), 2000) &&
              fechar(EnCarpeta("3.wav"), 3000));

  std::vector<bool> respuestas{true, false, true};
  FRespuestaPregunta = [&](const QString&) {
    const bool si = respuestas.front();
    respuestas.erase(respuestas.begin());
    return si;
  };
  int dialogos = 0;
  FRespuesta = [&](QFileDialog& dialogo) {
    // The first is saved, the third's dialog is cancelled.
    return ++dialogos == 1 ? Elegir(FDestino / "recuperada.wav")(dialogo) : int(QDialog::Rejected);
  };
  formPrincipal->OfrecerGrabacionesInterrumpidas();

  EXPECT_EQ(FPreguntas,
            (QStringList{QStringLiteral("Se encontró una grabación que no se llegó a guardar (1.00 "
                                        "segs.). ¿Quiere guardarla?"),
                         QStringLiteral("Se encontró una grabación que no se llegó a guardar (2.00 "
                                        "segs.). ¿Quiere guardarla?"),
                         QStringLiteral("Se encontró una grabación que no se llegó a guardar (0.50 "
                                        "segs.). ¿Quiere guardarla?")}));
  EXPECT_EQ(dialogos, 2);
  EXPECT_TRUE(EsWavCompleto(FDestino / "recuperada.wav"));
  EXPECT_EQ(ReadWholeFile(FDestino / "recuperada.wav").size(), 46u + 16000u);
  EXPECT_FALSE(Exists(EnCarpeta("1.wav")));
  EXPECT_FALSE(Exists(EnCarpeta("2.wav")));
  EXPECT_TRUE(EsWavCompleto(EnCarpeta("3.wav"))) << "cancel keeps it, repaired";
  EXPECT_FALSE(Exists(EnCarpeta("4.wav")));
  EXPECT_TRUE(FMensajes.isEmpty()) << FMensajes.join("\n").toStdString();
}

// A file that is not a recording of ours, or too short to be one, is reported once and left as
// it is; a recording that another running program holds is neither offered nor touched.
TEST_F(Recovery, ForeignFilesAreReportedAndLeftAndLiveOnesUntouched) {
  WriteWholeFile(EnCarpeta("4.wav"), "basura que no es un WAV, pero es lo bastante larga para serlo");
  WriteWholeFile(EnCarpeta("5.wav"), Interrumpida(0).substr(0, 30));
  const TArchivoBloqueado viva = CrearArchivoTemporal(FTemporal / "tirsolet", [] { return 6; });
  WriteWholeFile(viva.Ruta, Interrumpida(100));

  formPrincipal->OfrecerGrabacionesInterrumpidas();
  EXPECT_TRUE(FPreguntas.isEmpty());
  ASSERT_EQ(FMensajes.size(), 1);
  EXPECT_TRUE(FMensajes[0].contains(QString::fromStdString(EnCarpeta("4.wav"))));
  EXPECT_TRUE(FMensajes[0].contains(QString::fromStdString(EnCarpeta("5.wav"))));
  EXPECT_FALSE(FMensajes[0].contains(QString::fromStdString(viva.Ruta)));
  EXPECT_EQ(ReadWholeFile(EnCarpeta("4.wav")),
            "basura que no es un WAV, pero es lo bastante larga para serlo");
  EXPECT_EQ(ReadWholeFile(EnCarpeta("5.wav")), Interrumpida(0).substr(0, 30));
  EXPECT_EQ(ReadWholeFile(viva.Ruta), Interrumpida(100));
}

// A recording of this run is held until it is saved: a second program looking for interrupted
// recordings meanwhile finds nothing, also while its save dialog is open.
TEST_F(Recording, ARecordingInProgressIsNoOrphan) {
  Comenzar();
  ASSERT_TRUE(EsperarNivel());
  EXPECT_TRUE(BuscarHuerfanos(FTemporal / "tirsolet").empty());
  FRespuesta = [&](QFileDialog& dialogo) {
    EXPECT_TRUE(BuscarHuerfanos(FTemporal / "tirsolet").empty());
    return Elegir(FDestino / "x.wav")(dialogo);
  };
  formProgreso->btnDetener->click();
  EXPECT_TRUE(EsWavCompleto(FDestino / "x.wav"));
}
