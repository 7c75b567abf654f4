// SPDX-License-Identifier: GPL-3.0-or-later
// What a person with a screen reader or the keyboard alone gets from the windows: the accessible
// roles, names and values that Qt hands to AT-SPI, the statuses announced during a recording, the
// links of the about box, Escape, Tab and the mnemonics; and the program's icon on every window.
// The same tree read through AT-SPI on a real desktop is in tests/e2e/tray-shell.sh.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "AcercadeTextos.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "app/Accesibilidad.h"
#include "app/Cuadros.h"
#include "app/EtiquetaPosicion.h"
#include "app/MedidorNivel.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "capture/WaveRecorders.h"
#include "qt/Dialogs.h"
#include "qt/Windows.h"

namespace {

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// Every name in the window's accessible tree below it, once per object that carries one, hidden
// or not.
void CollectNames(QAccessibleInterface* iface, QStringList* names) {
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (child == nullptr) continue;
    const QString name = child->text(QAccessible::Name);
    if (!name.isEmpty()) *names << name;
    // A list's chosen entry names the list: its entries are the list's own.
    if (child->role() != QAccessible::ComboBox) CollectNames(child, names);
  }
}

}  // namespace

class Accessibility : public WindowsTest {
 protected:
  void SetUp() override {
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FStateDir.Path()));
    CreateWindows();
  }
  void TearDown() override {
    WindowsTest::TearDown();
    qunsetenv("XDG_STATE_HOME");
  }
  void Start() {
    formPrincipal->popupTrayGrabar->trigger();
    ASSERT_TRUE(WaitUntil([] { return formProgreso->isVisible(); }));
  }
  // What was announced about the recording, once the event at hand was handled. (The events
  // that carry it to AT-SPI are read by a real screen reader's client in tests/e2e.)
  QStringList AnnouncedAfterEvents(const QSignalSpy& said) {
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QList<QVariant>& one : said) texts << one.at(0).toString();
    return texts;
  }
  TAvisoAccesible* Status() {
    auto* status = formProgreso->findChild<TAvisoAccesible*>();
    EXPECT_NE(status, nullptr);
    return status;
  }

  TempFolder FStateDir;
  TCuadrosVistos FBoxes;
};

TEST_F(Accessibility, EachWindowIsAFrameOrADialogNamedByItsTitle) {
  const struct {
    QWidget* window;
    QAccessible::Role role;
    const char* name;
  } windows[] = {{formProgreso, QAccessible::Window, " Tirsolet"},
                 {formPrincipal, QAccessible::Dialog, " Tirsolet"},
                 {formAcercade, QAccessible::Dialog, " Acerca de Tirsolet"}};
  for (const auto& w : windows) {
    QAccessibleInterface* iface = Accessible(w.window);
    ASSERT_NE(iface, nullptr) << w.name;
    EXPECT_EQ(iface->role(), w.role) << w.name;
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(w.name));
  }
}

TEST_F(Accessibility, TheLevelIsALevelBarWithItsValueAndRange) {
  QAccessibleInterface* level = Accessible(formProgreso->simNivel);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->role(), QAccessible::ProgressBar);
  EXPECT_EQ(level->text(QAccessible::Name), QStringLiteral("Nivel"));
  QAccessibleValueInterface* value = level->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);

  formProgreso->simNivel->SetValue(42);
  EXPECT_EQ(value->currentValue().toInt(), 42);
  EXPECT_EQ(level->text(QAccessible::Value), QStringLiteral("42"));
  formProgreso->simNivel->SetValue(150);
  EXPECT_EQ(value->currentValue().toInt(), 100) << "shown as the range's end";
}

TEST_F(Accessibility, TheRecordedTimeIsALabelThatReadsItsText) {
  QAccessibleInterface* label = Accessible(formProgreso->lbPosicion);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->role(), QAccessible::StaticText);
  EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Posición:"));
  formProgreso->MostrarNivel(30, 8250);
  EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Posicion: 8.25 segs."));
}

// A group's title once, on the group: not again on the level bar or on a frame drawn in it.
TEST_F(Accessibility, NoNameIsGivenTwiceInAWindow) {
  // The list holds the formats, as the program's start fills it: it is named by its choice.
  formPrincipal->cbFormatos->addItem(QStringLiteral("PCM 8.000 kHz, 8 Bit, Mono"));
  Start();
  for (QWidget* window :
       std::initializer_list<QWidget*>{formProgreso, formPrincipal, formAcercade}) {
    QStringList names;
    CollectNames(Accessible(window), &names);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size())
        << names.join('|').toStdString();
  }
}

// A start, a pause, a resume and a stop, each announced once; a stop while paused is announced
// as the stop alone.
TEST_F(Accessibility, TheRecordingsStatusesAreAnnounced) {
  QSignalSpy events(Status(), &TAvisoAccesible::anunciado);
  Start();
  EXPECT_EQ(AnnouncedAfterEvents(events), QStringList{"Grabando"});

  for (QPushButton* button :
       {formProgreso->btnPausar, formProgreso->btnContinuar, formProgreso->btnPausar}) {
    button->click();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(AnnouncedAfterEvents(events),
            (QStringList{"Grabando", "En pausa", "Grabando", "En pausa"}));

  events.clear();
  EstablecerSiguienteArchivo(QString());
  formProgreso->btnDetener->click();
  EXPECT_FALSE(formProgreso->isVisible());
  EXPECT_EQ(AnnouncedAfterEvents(events), QStringList{QStringLiteral("Grabación detenida")});
  // The announcement stays in the tree as the last status, under the progress window.
  QAccessibleInterface* window = Accessible(formProgreso);
  QAccessibleInterface* last = window->child(window->childCount() - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->role(), QAccessible::Notification);
  EXPECT_EQ(window->indexOfChild(last), window->childCount() - 1);
  EXPECT_EQ(last->parent()->object(), formProgreso);
}

// The links are links: reached with Tab from "Aceptar", named by their texts, followed with Enter
// (or a screen reader's press) through the same question as a click.
TEST_F(Accessibility, TheAboutBoxLinksAreReachedWithTabAndFollowedWithEnter) {
  MostrarVentana(formAcercade);
  ASSERT_TRUE(QTest::qWaitForWindowActive(formAcercade));
  ASSERT_TRUE(formAcercade->btnAceptarAcercade->hasFocus());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), formAcercade->lbPagWeb);
  QAccessibleInterface* web = Accessible(formAcercade->lbPagWeb);
  EXPECT_EQ(web->role(), QAccessible::Link);
  EXPECT_EQ(web->text(QAccessible::Name), QString::fromUtf8(AcercadeTextos::kTextoWeb));
  EXPECT_TRUE(web->state().focusable);
  EXPECT_TRUE(web->state().focused);

  EstablecerSiguienteRespuesta(TRespuesta::No);
  QTest::keyClick(formAcercade->lbPagWeb, Qt::Key_Return);
  EXPECT_EQ(FBoxes.Preguntas, QStringList{"¿Quiere visitar la página Web Tirsolet?"});
  EXPECT_TRUE(formAcercade->isVisible()) << "Enter on a link is not the default button's";

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), formAcercade->lbCorreo);
  QAccessibleInterface* mail = Accessible(formAcercade->lbCorreo);
  ASSERT_TRUE(mail->actionInterface() != nullptr);
  EXPECT_TRUE(
      mail->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  EstablecerSiguienteRespuesta(TRespuesta::No);
  mail->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(FBoxes.Preguntas.size(), 2);
  EXPECT_EQ(FBoxes.Preguntas.last(), QStringLiteral("¿Quiere enviarme un correo electrónico?"));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), formAcercade->btnAceptarAcercade) << "Tab goes round";
}

// ---- The keyboard ------------------------------------------------------------------------------

TEST_F(Accessibility, EscapeClosesTheOptionsWindowAndTheAboutBox) {
  for (QWidget* window : std::initializer_list<QWidget*>{formPrincipal, formAcercade}) {
    MostrarVentana(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
  }
}

TEST_F(Accessibility, EscapeNeverStopsARecording) {
  Start();
  QSignalSpy stops(formProgreso, &TformProgreso::detencionPedida);
  ASSERT_TRUE(QTest::qWaitForWindowActive(formProgreso));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(formProgreso->isVisible());
  EXPECT_EQ(stops.count(), 0);
  EXPECT_TRUE(formPrincipal->Flujo().Grabador().Active());
}

// Every control of a window takes the focus with Tab, in the windows' tab order, and goes round.
TEST_F(Accessibility, TabReachesEveryControl) {
  const struct {
    QWidget* window;
    std::vector<QWidget*> controls;
  } windows[] = {
      {formPrincipal,
       {formPrincipal->btnAceptarOpciones, formPrincipal->cbFormatos, formPrincipal->checkInicio}},
      {formAcercade,
       {formAcercade->btnAceptarAcercade, formAcercade->lbPagWeb, formAcercade->lbCorreo}},
  };
  for (const auto& w : windows) {
    MostrarVentana(w.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
    std::vector<QWidget*> reached{QApplication::focusWidget()};
    for (size_t i = 0; i < w.controls.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.push_back(QApplication::focusWidget());
    }
    std::vector<QWidget*> expected = w.controls;
    expected.push_back(w.controls.front());
    EXPECT_EQ(reached, expected) << w.window->windowTitle().toStdString();
    w.window->hide();
  }
}

// ---- The icon ----------------------------------------------------------------------------------

TEST_F(Accessibility, EveryWindowCarriesTheProgramsIcon) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("tirsolet"));
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
  for (QWidget* window : std::initializer_list<QWidget*>{formPrincipal, formProgreso, formAcercade})
    EXPECT_EQ(window->windowIcon().cacheKey(), icon.cacheKey())
        << window->windowTitle().toStdString();
}
