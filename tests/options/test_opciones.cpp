// The options window: its controls, the format list, start at login through the check box, and
// the three start-up steps with their failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <csignal>

#include "app/Autostart.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "capture/WaveRecorders.h"
#include "tests/options/QtSupport.h"
#include "tests/options/TestSupport.h"
#include "wave/RegionalSettings.h"

namespace {

using namespace options_test;

// The balloon of start-up: where the desktop has no notification service Qt shows its own.
bool BalloonShown() {
  // Qt's own balloon belongs to a private class, so it can only be recognised by its class name
  // among the top-level windows. A balloon that is hidden but not yet deleted doesn't count.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QBalloonTip") && widget->isVisible()) return true;
  return false;
}

// encodeName gives the path in the bytes the file system uses, which can be compared with the raw
// bytes of the entry.
std::string ThisExecutable() {
  return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

// TearDown runs before the members are destroyed, so the windows go while the scratch environment
// and the error catcher are still in place.
class OpcionesTest : public ::testing::Test {
 protected:
  // The separators outlive a single test, so they are set on both sides of each one. Otherwise the
  // comma chosen by the format list test would reach the next.
  void SetUp() override { SetRegionalSeparators(".", ":"); }
  void TearDown() override {
    // Deleting a null pointer does nothing, so a test that stops before Start ends cleanly too.
    // The globals are cleared afterwards so that no later test meets a dangling window.
    delete formAcercade;
    delete formProgreso;
    delete formPrincipal;
    formAcercade = nullptr;
    formProgreso = nullptr;
    formPrincipal = nullptr;
    SetRegionalSeparators(".", ":");
  }

  // The start of the program: the three windows, the main one's creation steps included.
  void Start() {
    // Whatever start-up reads (the entry, the separators, a file size limit) must be arranged
    // before Start is called.
    formPrincipal = new TformPrincipal();
    formPrincipal->FormCreate();
    formProgreso = new TformProgreso();
    formAcercade = new TformAcercade();
  }
  TformPrincipal& Window() { return *formPrincipal; }

  // This path must agree with the XDG_CONFIG_HOME override below. Nothing here creates the config
  // directory beforehand, so a test without PlaceEntry begins as a first start.
  fs::path Entry() const { return dir_.path() / "config" / "autostart" / "tirsolet.desktop"; }
  void PlaceEntry(const std::string& content) {
    fs::create_directories(Entry().parent_path());
    WriteWholeFile(Entry(), content);
  }
  // The closing newline is part of the text searched for, so an Exec line with anything after the
  // quoted path doesn't match.
  std::string EntryWrittenForUs() const {
    return "Exec=" + Autostart::QuoteExecArgument(ThisExecutable()) + "\n";
  }

  // Declared first because the two overrides below build their values from its path; for the same
  // reason it is destroyed last.
  TempDir dir_;
  EnvOverride config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  EnvOverride temporary_{"TMPDIR", dir_.path().string()};
  ErrorBoxCatcher errors_;
};

// ---- Controls -----------------------------------------------------------------------------------

TEST_F(OpcionesTest, ControlsSitAtTheirPlacesWithTheirCaptions) {
  Start();
  TformPrincipal& w = Window();
  EXPECT_EQ(w.size(), QSize(288, 176));
  EXPECT_EQ(w.grupoOpciones->geometry(), QRect(8, 8, 273, 119));
  EXPECT_EQ(w.grupoOpciones->title(), " Opciones ");
  EXPECT_TRUE(w.grupoOpciones->font().bold());
  EXPECT_EQ(w.lbFormatos->parentWidget(), w.grupoOpciones);
  EXPECT_EQ(w.lbFormatos->geometry(), QRect(16, 24, 87, 13));
  EXPECT_EQ(w.lbFormatos->text(), "Formato de sonido");
  // A child widget takes over its parent's font, so inside the bold group the label needs a
  // regular weight of its own.
  EXPECT_FALSE(w.lbFormatos->font().bold());
  EXPECT_EQ(w.cbFormatos->geometry(), QRect(16, 40, 241, 21));
  EXPECT_FALSE(w.cbFormatos->isEditable());
  EXPECT_EQ(w.shapeCheckInicio->geometry(), QRect(16, 72, 240, 33));
  // The place follows from the shape above: 72 + (33 - 17) / 2 = 80 centres the box in its height.
  EXPECT_EQ(w.checkInicio->geometry(), QRect(32, 80, 209, 17));
  EXPECT_EQ(w.checkInicio->text(), "Iniciar Tirsolet al iniciar Windows");
  EXPECT_EQ(w.checkInicio->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(w.checkInicio->font().bold());
  EXPECT_EQ(w.btnAceptarOpciones->geometry(), QRect(88, 140, 105, 25));
  EXPECT_EQ(w.btnAceptarOpciones->text(), "&Aceptar");
  EXPECT_TRUE(w.btnAceptarOpciones->isDefault());

  // Tab order: the button, then the list, then the check box.
  EXPECT_EQ(w.btnAceptarOpciones->nextInFocusChain(), w.cbFormatos);
  // The focus chain also holds widgets that never take the focus, so these are skipped to find
  // where Tab really lands.
  QWidget* afterList = w.cbFormatos->nextInFocusChain();
  while (afterList->focusPolicy() == Qt::NoFocus) afterList = afterList->nextInFocusChain();
  EXPECT_EQ(afterList, w.checkInicio);
}

// Qt has two codes for this key: Key_Return on the main block and Key_Enter on the keypad. Each
// must work.
class OpcionesHideKey : public OpcionesTest, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(OpcionesHideKey, HidesTheWindowAndKeepsTheChoices) {
  Start();
  MostrarVentana(formPrincipal);
  // Without an active window the list can't hold the keyboard focus, and the rest would prove
  // nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(formPrincipal));
  Window().cbFormatos->setFocus();
  // The key goes to the list, not to the button, so closing must work from wherever the user last
  // was.
  QTest::keyClick(Window().cbFormatos, GetParam());
  EXPECT_FALSE(formPrincipal->isVisible());
  EXPECT_EQ(Window().cbFormatos->currentIndex(), 2);
  EXPECT_TRUE(errors_.Texts().isEmpty()) << errors_.Texts().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, OpcionesHideKey, ::testing::Values(Qt::Key_Return, Qt::Key_Enter),
                         [](const auto& info) {
                           return std::string(info.param == Qt::Key_Return ? "Return" : "Enter");
                         });

// ---- The format list ----------------------------------------------------------------------------

TEST_F(OpcionesTest, ListHoldsTheTwentyFormatsWithTheRegionalSeparator) {
  // Set before Start, because the texts of the list are made during start-up.
  SetRegionalSeparators(",", ":");
  Start();
  // Channels change fastest, then bits, then rate, so an entry's index is rate * 4 + bits * 2 +
  // channels. Index 2 is 0 * 4 + 1 * 2 + 0: 8 kHz, 16 bit, mono.
  QStringList expected;
  for (const char* rate : {"8,000", "11,025", "22,050", "44,100", "48,000"})
    for (const char* bits : {"8", "16"})
      for (const char* channels : {"Mono", "Stereo"})
        expected << QStringLiteral("PCM %1 kHz, %2 Bit, %3").arg(rate, bits, channels);
  QStringList shown;
  for (int i = 0; i < Window().cbFormatos->count(); ++i) shown << Window().cbFormatos->itemText(i);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Window().cbFormatos->currentIndex(), 2);
  EXPECT_EQ(Window().Grabador->PCMFormat(), Mono16bit8000Hz);
  EXPECT_TRUE(errors_.Texts().isEmpty()) << errors_.Texts().join("\n").toStdString();
}

TEST_F(OpcionesTest, ChoosingAnEntrySetsTheRecordersFormat) {
  Start();
  // The last entry: 4 * 4 + 1 * 2 + 1 = 19. A change made by code emits currentIndexChanged but
  // not activated, so the recorder must follow the former.
  Window().cbFormatos->setCurrentIndex(19);
  EXPECT_EQ(Window().Grabador->PCMFormat(), Stereo16bit48000Hz);
  Window().cbFormatos->setCurrentIndex(0);
  EXPECT_EQ(Window().Grabador->PCMFormat(), Mono8Bit8000Hz);
  EXPECT_TRUE(errors_.Texts().isEmpty()) << errors_.Texts().join("\n").toStdString();
}

// ---- Start at login ---------------------------------------------------------------------------

TEST_F(OpcionesTest, FirstStartIsUncheckedAndTheBoxWritesAndRemovesTheEntry) {
  Start();
  EXPECT_FALSE(Window().checkInicio->isChecked());
  EXPECT_TRUE(BalloonShown());
  // Starting up alone must not create an entry; that takes the user's click.
  EXPECT_FALSE(fs::exists(Entry()));

  QTest::mouseClick(Window().checkInicio, Qt::LeftButton);
  ASSERT_TRUE(Window().checkInicio->isChecked());
  EXPECT_NE(ReadWholeFile(Entry()).find(EntryWrittenForUs()), std::string::npos);

  QTest::mouseClick(Window().checkInicio, Qt::LeftButton);
  EXPECT_FALSE(Window().checkInicio->isChecked());
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_TRUE(errors_.Texts().isEmpty()) << errors_.Texts().join("\n").toStdString();
}

TEST_F(OpcionesTest, StartWithAnEntryChecksTheBoxAndRewritesItForThisExecutable) {
  PlaceEntry("[Desktop Entry]\nType=Application\nName=Tirsolet\nExec=/old/place/tirsolet\n");
  Start();
  EXPECT_TRUE(Window().checkInicio->isChecked());
  // The old path is replaced by that of the running program, so an entry survives a move of the
  // executable.
  EXPECT_NE(ReadWholeFile(Entry()).find(EntryWrittenForUs()), std::string::npos);
  EXPECT_TRUE(BalloonShown());
  EXPECT_TRUE(errors_.Texts().isEmpty()) << errors_.Texts().join("\n").toStdString();
}

TEST_F(OpcionesTest, StartWithAnEmptyExecLeavesTheBoxUncheckedAndTheEntryAlone) {
  const std::string content = "[Desktop Entry]\nType=Application\nName=Tirsolet\nExec=\n";
  PlaceEntry(content);
  Start();
  EXPECT_FALSE(Window().checkInicio->isChecked());
  // An empty Exec counts as switched off, and start-up must leave such a file byte for byte as it
  // was.
  EXPECT_EQ(ReadWholeFile(Entry()), content);
  EXPECT_TRUE(BalloonShown());
}

TEST_F(OpcionesTest, UnreadableEntryShowsOneErrorAndSkipsTheBalloon) {
  PlaceEntry("this is not a desktop entry\n");
  Start();
  // Fatal on failure, because the next check reads the first text.
  ASSERT_EQ(errors_.Texts().size(), 1);
  EXPECT_TRUE(errors_.Texts()[0].contains(QString::fromStdString(Entry().string())))
      << errors_.Texts()[0].toStdString();
  EXPECT_FALSE(Window().checkInicio->isChecked());
  EXPECT_FALSE(BalloonShown());
  // The list was filled before the failing step.
  EXPECT_EQ(Window().cbFormatos->count(), 20);
}

// Files may grow to a few bytes only while it lives: every write of an entry fails.
class TinyFileSizeLimit {
 public:
  TinyFileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails with
    // EFBIG, which the program can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_;
    // Only the soft limit is lowered; a process without privileges may raise it again up to the
    // untouched hard limit.
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~TinyFileSizeLimit() {
    // The limit goes back before the signal handler, so no write can meet the small limit with the
    // default action in force.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  TinyFileSizeLimit(const TinyFileSizeLimit&) = delete;
  TinyFileSizeLimit& operator=(const TinyFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(OpcionesTest, FailedRewriteAtStartShowsOneErrorKeepsTheBoxCheckedAndSkipsTheBalloon) {
  const std::string content = "[Desktop Entry]\nExec=/old/place/tirsolet\n";
  PlaceEntry(content);
  {
    // The limit holds for every file this process writes, so it covers start-up alone and ends
    // before the checks.
    TinyFileSizeLimit limit;
    Start();
  }
  ASSERT_EQ(errors_.Texts().size(), 1);
  EXPECT_TRUE(Window().checkInicio->isChecked());
  EXPECT_FALSE(BalloonShown());
  EXPECT_EQ(ReadWholeFile(Entry()), content);  // the old entry is untouched
  // Counts the items in the directory: one means that the failed write left no temporary file
  // beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(Entry().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(OpcionesTest, FailedWriteOnAClickShowsTheErrorAndTheBoxStaysChecked) {
  Start();
  // The autostart directory's name is taken by a file.
  fs::create_directories(Entry().parent_path().parent_path());
  // With a plain file under that name the directory can't be made, so the write fails whatever the
  // user's rights.
  WriteWholeFile(Entry().parent_path(), "");
  QTest::mouseClick(Window().checkInicio, Qt::LeftButton);
  EXPECT_EQ(errors_.Texts().size(), 1);
  EXPECT_TRUE(Window().checkInicio->isChecked());
}

}  // namespace
