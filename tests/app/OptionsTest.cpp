// SPDX-License-Identifier: GPL-3.0-or-later
// The options window: its controls, the format list, start at login through the check box, and
// the three start-up steps with their failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "WaveImage.h"
#include "app/Cuadros.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "capture/WaveRecorders.h"
#include "platform/Autostart.h"
#include "qt/Windows.h"
#include "wave/RegionalSettings.h"

namespace {

namespace fs = std::filesystem;

// The next widget that takes keyboard focus after `widget`.
QWidget* NextFocusable(QWidget* widget) {
  // The focus chain is a ring that also holds widgets which refuse focus, such as labels, so those
  // are stepped over. Where nothing else accepts focus, the walk comes back round to `widget` and
  // gives that one instead of looping for ever.
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
  return next;
}

std::string ThisExecutable() {
  // Encoded as file names are on this system, so that a path with accents compares byte for byte
  // with what the entry holds.
  return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

// Settings and state go to a temporary folder, so the user's own autostart entry is not touched.
// SetUp leaves the windows unmade: a test first places an entry, changes the separators or limits
// file sizes, then calls Start() to see how the creation steps take it.
class OptionsWindow : public WindowsTest {
 protected:
  // The separators are shared by the whole process. They are set before a test and again after it,
  // so that one which chooses "," does not change the texts the next one expects.
  void SetUp() override { SetRegionalSeparators(".", ":"); }
  void TearDown() override {
    WindowsTest::TearDown();
    SetRegionalSeparators(".", ":");
  }

  // The start of the program: the three windows, the main one's creation steps included.
  void Start() {
    CreateWindows();
    // The spy goes in between the two steps: it needs the window to exist, and a balloon asked for
    // inside FormCreate() would be missed if it were attached later.
    balloons_ = std::make_unique<QSignalSpy>(formPrincipal, &TformPrincipal::globoInicioPedido);
    formPrincipal->FormCreate();
  }
  TformPrincipal& Window() { return *formPrincipal; }

  fs::path Folder() const { return dir_.Path(); }
  fs::path Entry() const { return Folder() / "config" / "autostart" / "tirsolet.desktop"; }
  void PlaceEntry(const std::string& content) {
    fs::create_directories(Entry().parent_path());
    WriteWholeFile(Entry(), content);
  }
  std::string EntryWrittenForUs() const {
    // The closing newline makes the search reach the end of the line, so an entry with extra
    // arguments after the path does not match.
    return "Exec=" + tirsolet::platform::autostart::QuoteExecArgument(ThisExecutable()) + "\n";
  }

  // Declared before the two overrides because they take their paths from it; members are destroyed
  // in reverse order, so the folder also outlives them.
  TempFolder dir_;
  EnvOverride config_{"XDG_CONFIG_HOME", dir_ / "config"};
  EnvOverride temporary_{"XDG_STATE_HOME", dir_.Path()};
  TCuadrosVistos boxes_;
  std::unique_ptr<QSignalSpy> balloons_;
};

// ---- Controls -----------------------------------------------------------------------------------

// The row under the mouse in the open format list is readable: its text stands out from its
// background (the list's white background once made it white on white).
TEST_F(OptionsWindow, TheHoveredFormatIsReadable) {
  Start();
  QComboBox* list = Window().cbFormatos;
  Window().show();
  list->showPopup();
  QAbstractItemView* view = list->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  // Row 3 because the list starts on row 2: the row looked at must not be the one that is already
  // chosen.
  const QModelIndex row = view->model()->index(3, 0);
  const QRect rect = view->visualRect(row);
  QTest::mouseMove(view->viewport(), rect.center());
  // What the hover does, also where the platform sends no mouse move.
  view->setCurrentIndex(row);
  view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
  QApplication::processEvents();
  // The picture is taken while the list is open and is a copy, so the list and the window can be
  // hidden before the checks, and a failed one leaves nothing open on the screen.
  const QImage pixels = view->viewport()->grab(rect).toImage();
  list->hidePopup();
  Window().hide();

  // The commonest colour is the background; the text's darkest or lightest pixel must differ
  // from it clearly.
  std::map<QRgb, int> counts;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) ++counts[pixels.pixel(x, y)];
  ASSERT_FALSE(counts.empty());
  // Compares by count, not by colour; between equal counts the lowest colour value wins, as the
  // map is ordered by it.
  const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first;
  // The greatest distance in grey, from 0 to 255. White text (255) on a dark blue of 0,0,128 (grey
  // 20) gives 235 and passes; white on white gives 0. Softened edge pixels lie in between and do
  // not lower the result.
  int contrast = 0;
  for (const auto& [colour, count] : counts)
    contrast = std::max(contrast, std::abs(qGray(colour) - qGray(background)));
  EXPECT_GT(contrast, 120) << "background " << std::hex << background;
  // Contrast is not enough: black text on plain white would give 255 although the row is not
  // highlighted at all.
  EXPECT_NE(background, QColor(Qt::white).rgb()) << "the hovered row looks like the others";
}

TEST_F(OptionsWindow, ControlsSitAtTheirPlacesWithTheirCaptions) {
  Start();
  TformPrincipal& w = Window();
  EXPECT_EQ(w.size(), QSize(288, 176));
  EXPECT_EQ(w.grupoOpciones->geometry(), QRect(8, 8, 273, 119));
  EXPECT_EQ(w.grupoOpciones->title(), " Opciones ");
  EXPECT_TRUE(w.grupoOpciones->font().bold());
  EXPECT_EQ(w.lbFormatos->parentWidget(), w.grupoOpciones);
  EXPECT_EQ(w.lbFormatos->pos(), QPoint(16, 24));
  // At least the width the text asks for, so the caption is not cut off.
  EXPECT_GE(w.lbFormatos->width(), w.lbFormatos->sizeHint().width());
  EXPECT_EQ(w.lbFormatos->text(), "Formato de sonido");
  // Child widgets inherit the bold font of the group, so the label and the check box have to turn
  // it off themselves.
  EXPECT_FALSE(w.lbFormatos->font().bold());
  EXPECT_EQ(w.cbFormatos->geometry(), QRect(16, 40, 241, 21));
  EXPECT_FALSE(w.cbFormatos->isEditable());
  // The frame surrounds the check box: 16 pixels to spare at its left, 15 at its right, and 8
  // above and below.
  EXPECT_EQ(w.shapeCheckInicio->geometry(), QRect(16, 72, 240, 33));
  EXPECT_EQ(w.checkInicio->geometry(), QRect(32, 80, 209, 17));
  EXPECT_EQ(w.checkInicio->text(), "Iniciar Tirsolet al iniciar la sesión");
  EXPECT_EQ(w.checkInicio->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(w.checkInicio->font().bold());
  EXPECT_EQ(w.btnAceptarOpciones->geometry(), QRect(88, 140, 105, 25));
  EXPECT_EQ(w.btnAceptarOpciones->text(), "&Aceptar");
  EXPECT_TRUE(w.btnAceptarOpciones->isDefault());

  // Tab order: the button, then the list, then the check box.
  EXPECT_EQ(NextFocusable(w.btnAceptarOpciones), w.cbFormatos);
  EXPECT_EQ(NextFocusable(w.cbFormatos), w.checkInicio);
}

class OptionsHideKey : public OptionsWindow, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(OptionsHideKey, HidesTheWindowAndKeepsTheChoices) {
  Start();
  MostrarVentana(formPrincipal);
  // Keyboard focus needs an active window, so the test waits for that before it gives the focus to
  // the list.
  ASSERT_TRUE(QTest::qWaitForWindowActive(formPrincipal));
  // The key goes to the list, not to the button: the list must let it through for the window to
  // close.
  Window().cbFormatos->setFocus();
  QTest::keyClick(Window().cbFormatos, GetParam());
  EXPECT_FALSE(formPrincipal->isVisible());
  EXPECT_EQ(Window().cbFormatos->currentIndex(), 2);
  EXPECT_TRUE(boxes_.Errores.isEmpty()) << boxes_.Errores.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, OptionsHideKey, ::testing::Values(Qt::Key_Return, Qt::Key_Enter),
                         [](const auto& info) {
                           // Names the two runs after their key; test names admit letters and
                           // digits, and without this they would be numbered.
                           return std::string(info.param == Qt::Key_Return ? "Return" : "Enter");
                         });

// ---- The format list ----------------------------------------------------------------------------

TEST_F(OptionsWindow, ListHoldsTheTwentyFormatsWithTheRegionalSeparator) {
  // Set before Start(), whose creation steps write the texts of the list.
  SetRegionalSeparators(",", ":");
  Start();
  QStringList expected;
  // Channels change fastest, then bits, then rate, so the row is rate * 4 + bits * 2 + channels,
  // counted from 0. Row 2 is 8 kHz, 16 bit, mono; row 19 is 4 * 4 + 2 + 1, which is 48 kHz, 16
  // bit, stereo.
  for (const char* rate : {"8,000", "11,025", "22,050", "44,100", "48,000"})
    for (const char* bits : {"8", "16"})
      for (const char* channels : {"Mono", "Stereo"})
        expected << QStringLiteral("PCM %1 kHz, %2 Bit, %3").arg(rate, bits, channels);
  QStringList shown;
  for (int i = 0; i < Window().cbFormatos->count(); ++i) shown << Window().cbFormatos->itemText(i);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Window().cbFormatos->currentIndex(), 2);
  EXPECT_EQ(Window().Flujo().Grabador().PCMFormat(), Mono16bit8000Hz);
  EXPECT_TRUE(boxes_.Errores.isEmpty()) << boxes_.Errores.join("\n").toStdString();
}

TEST_F(OptionsWindow, ChoosingAnEntrySetsTheRecordersFormat) {
  Start();
  // Setting the index from code emits currentIndexChanged as a user's choice does, so no mouse is
  // needed.
  Window().cbFormatos->setCurrentIndex(19);
  EXPECT_EQ(Window().Flujo().Grabador().PCMFormat(), Stereo16bit48000Hz);
  Window().cbFormatos->setCurrentIndex(0);
  EXPECT_EQ(Window().Flujo().Grabador().PCMFormat(), Mono8Bit8000Hz);
  EXPECT_TRUE(boxes_.Errores.isEmpty()) << boxes_.Errores.join("\n").toStdString();
}

// The zeros stand for a file that could not be read: they equal none of the expected shapes, so
// the comparison fails.
struct WaveShape {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  bool operator==(const WaveShape&) const = default;
};
// GoogleTest finds this by the type of its argument and uses it in failure messages, in place of
// raw bytes.
void PrintTo(const WaveShape& w, std::ostream* os) {
  *os << w.channels << " ch, " << w.rate << " Hz, " << w.bits << " bit";
}

// The format fields of a saved recording.
WaveShape ShapeOf(const fs::path& file) {
  const WaveImage image = ReadWaveFile(file);
  if (!image.Valid) return {};
  // The conversion is written out because braces refuse an implicit narrowing one.
  return {image.Format.nChannels, int(image.Format.nSamplesPerSec), image.Format.wBitsPerSample};
}

TEST_F(OptionsWindow, AChangeIsRefusedDuringARecordingAndAppliesToTheNextOne) {
  Start();
  // One whole recording: start from the tray, run `during` while it is under way, stop and save in
  // `file`. A failed ASSERT in here leaves the lambda, not the test, which goes on to its next
  // line.
  const auto recordInto = [](const fs::path& file, const std::function<void()>& during) {
    formPrincipal->popupTrayGrabar->trigger();
    ASSERT_TRUE(WaitUntil([] { return formProgreso->isVisible(); }));
    during();
    // The dialog's answer is set before the click, since stopping is what asks for the name.
    EstablecerSiguienteArchivo(QString::fromStdString(file.string()));
    formProgreso->btnDetener->click();
    ASSERT_TRUE(fs::exists(file));
  };
  MostrarVentana(formPrincipal);  // opened before the recording, so it stays usable during it
  Window().cbFormatos->setCurrentIndex(19);
  ASSERT_EQ(Window().Flujo().Grabador().PCMFormat(), Stereo16bit48000Hz);

  recordInto(Folder() / "first.wav", [this] {
    // The list moves to row 0 first; the recorder then refuses, one error is shown and the list
    // returns to row 19.
    Window().cbFormatos->setCurrentIndex(0);
    EXPECT_EQ(boxes_.Errores, QStringList{"Audio format cannot be changed while device is open"});
    EXPECT_TRUE(Window().Flujo().Grabador().Active());
    EXPECT_EQ(Window().Flujo().Grabador().PCMFormat(), Stereo16bit48000Hz);
    EXPECT_EQ(Window().cbFormatos->currentIndex(), 19);  // the list shows what will be recorded
  });
  EXPECT_EQ(ShapeOf(Folder() / "first.wav"), (WaveShape{2, 48000, 16}));

  // The same choice as before, now accepted because the recording has ended and the device is
  // closed.
  Window().cbFormatos->setCurrentIndex(0);
  EXPECT_EQ(Window().Flujo().Grabador().PCMFormat(), Mono8Bit8000Hz);
  recordInto(Folder() / "second.wav", [] {});
  EXPECT_EQ(ShapeOf(Folder() / "second.wav"), (WaveShape{1, 8000, 8}));
  // Still the one error of the refused change: the accepted one added none.
  EXPECT_EQ(boxes_.Errores.size(), 1);
}

// ---- Start at login ---------------------------------------------------------------------------

TEST_F(OptionsWindow, FirstStartIsUncheckedAndTheBoxWritesAndRemovesTheEntry) {
  Start();
  EXPECT_FALSE(Window().checkInicio->isChecked());
  EXPECT_EQ(balloons_->count(), 1);
  EXPECT_FALSE(fs::exists(Entry()));

  QTest::mouseClick(Window().checkInicio, Qt::LeftButton);
  ASSERT_TRUE(Window().checkInicio->isChecked());
  EXPECT_NE(ReadWholeFile(Entry()).find(EntryWrittenForUs()), std::string::npos);

  QTest::mouseClick(Window().checkInicio, Qt::LeftButton);
  EXPECT_FALSE(Window().checkInicio->isChecked());
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_TRUE(boxes_.Errores.isEmpty()) << boxes_.Errores.join("\n").toStdString();
}

TEST_F(OptionsWindow, StartWithAnEntryChecksTheBoxAndRewritesItForThisExecutable) {
  // An entry with another path, as if the program had been moved since it was written.
  PlaceEntry("[Desktop Entry]\nType=Application\nName=Tirsolet\nExec=/old/place/tirsolet\n");
  Start();
  EXPECT_TRUE(Window().checkInicio->isChecked());
  EXPECT_NE(ReadWholeFile(Entry()).find(EntryWrittenForUs()), std::string::npos);
  EXPECT_EQ(balloons_->count(), 1);
  EXPECT_TRUE(boxes_.Errores.isEmpty()) << boxes_.Errores.join("\n").toStdString();
}

TEST_F(OptionsWindow, StartWithAnEmptyExecLeavesTheBoxUncheckedAndTheEntryAlone) {
  // An empty Exec counts as not starting at login, and the file has to stay byte for byte as it
  // was.
  const std::string content = "[Desktop Entry]\nType=Application\nName=Tirsolet\nExec=\n";
  PlaceEntry(content);
  Start();
  EXPECT_FALSE(Window().checkInicio->isChecked());
  EXPECT_EQ(ReadWholeFile(Entry()), content);
  EXPECT_EQ(balloons_->count(), 1);
}

TEST_F(OptionsWindow, UnreadableEntryShowsOneErrorAndSkipsTheBalloon) {
  PlaceEntry("this is not a desktop entry\n");
  Start();
  // ASSERT and not EXPECT, because the next check reads element 0.
  ASSERT_EQ(boxes_.Errores.size(), 1);
  EXPECT_TRUE(boxes_.Errores[0].contains(QString::fromStdString(Entry().string())))
      << boxes_.Errores[0].toStdString();
  EXPECT_FALSE(Window().checkInicio->isChecked());
  // The balloon is the last of the start-up steps, so an error in the entry's step keeps it from
  // being asked for.
  EXPECT_EQ(balloons_->count(), 0);
  // The list was filled before the failing step.
  EXPECT_EQ(Window().cbFormatos->count(), 20);
}

// Files may grow to a few bytes only while it lives: every write of an entry fails.
class TinyFileSizeLimit {
 public:
  TinyFileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &old_);
    // Ignored before the limit is lowered: by default this signal ends the process, while ignored
    // it lets the write fail with an error the program can report. The destructor goes the other
    // way, limit first, then handler.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_;
    // Eight bytes are fewer than the first line of an entry, "[Desktop Entry]", needs. The hard
    // limit is kept as it was, so the process may raise its own limit again.
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~TinyFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would put the old limit and handler back a second time, at the wrong moment.
  TinyFileSizeLimit(const TinyFileSizeLimit&) = delete;
  TinyFileSizeLimit& operator=(const TinyFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(OptionsWindow, FailedRewriteAtStartShowsOneErrorKeepsTheBoxCheckedAndSkipsTheBalloon) {
  const std::string content = "[Desktop Entry]\nExec=/old/place/tirsolet\n";
  PlaceEntry(content);
  {
    // The limit holds for the whole process, so the old entry is placed before it and the block
    // ends before the checks.
    TinyFileSizeLimit limit;
    Start();
  }
  ASSERT_EQ(boxes_.Errores.size(), 1);
  // The old entry still exists, so the program still starts at login and the box has to say so.
  EXPECT_TRUE(Window().checkInicio->isChecked());
  EXPECT_EQ(balloons_->count(), 0);
  EXPECT_EQ(ReadWholeFile(Entry()), content);  // the old entry is untouched
  // One file in the directory, the entry itself: the failed write left no partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Entry().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(OptionsWindow, FailedWriteOnAClickShowsTheErrorAndTheBoxShowsTheRealState) {
  Start();
  // The autostart directory's name is taken by a file.
  fs::create_directories(Entry().parent_path().parent_path());
  // With a plain file under that name the directory cannot be made, so writing the entry fails.
  WriteWholeFile(Entry().parent_path(), "");
  // The click checks the box before the write is tried; after the failure it must go back to
  // unchecked.
  QTest::mouseClick(Window().checkInicio, Qt::LeftButton);
  EXPECT_EQ(boxes_.Errores.size(), 1);
  // Nothing was written: the box says so.
  EXPECT_FALSE(Window().checkInicio->isChecked());
}

}  // namespace
