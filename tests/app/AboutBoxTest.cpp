// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: its texts, the two links with their confirmation, and the keys that hide it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "AcercadeTextos.h"
#include "WaitUntil.h"
#include "app/Cuadros.h"
#include "app/Uacercade.h"
#include "app/VentanaComun.h"
#include "qt/Dialogs.h"

namespace {

// Drives a real TformAcercade with simulated clicks and keys and checks what it shows, asks and
// opens. Each test gets a fresh box from SetUp(), which also publishes it through formAcercade;
// tests that send input call ShowActive() first. The link tests run once per LinkCase, place a
// LinkCatcher before the click and afterwards read from it which addresses were opened and whether
// the box was still visible then.
class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override {
    box_ = std::make_unique<TformAcercade>();
    formAcercade = box_.get();
  }
  // Runs before the fixture destroys box_, so formAcercade is not left pointing at a deleted box.
  void TearDown() override { formAcercade = nullptr; }
  void ShowActive() {
    MostrarVentana(box_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(box_.get()));
  }

  std::unique_ptr<TformAcercade> box_;
};

TEST_F(AboutBox, ShowsNameVersionAuthorAndLinkTextsAtTheirPlaces) {
  EXPECT_EQ(box_->windowTitle(), " Acerca de Tirsolet");
  EXPECT_EQ(box_->size(), QSize(225, 179));
  EXPECT_EQ(box_->lbProyecto->text(), "Tirsolet 1.1");
  EXPECT_EQ(box_->lbAutor->text(), QString::fromUtf8(AcercadeTextos::kAutor));
  EXPECT_EQ(box_->lbPagWeb->text(), QString::fromUtf8(AcercadeTextos::kTextoWeb));
  EXPECT_EQ(box_->lbCorreo->text(), QString::fromUtf8(AcercadeTextos::kTextoCorreo));
  EXPECT_EQ(box_->btnAceptarAcercade->text(), "&Aceptar");

  // The labels fit their texts and keep their places.
  for (QLabel* label : {box_->lbProyecto, box_->lbAutor, static_cast<QLabel*>(box_->lbPagWeb),
                        static_cast<QLabel*>(box_->lbCorreo)}) {
    EXPECT_EQ(label->x(), 24);
    // Text width depends on the font, so only a lower bound is asked for: a narrower label would
    // cut its text.
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  }
  EXPECT_EQ(box_->lbProyecto->y(), 24);
  EXPECT_EQ(box_->lbAutor->y(), 56);
  EXPECT_EQ(box_->lbPagWeb->y(), 72);
  EXPECT_EQ(box_->lbCorreo->y(), 88);
  EXPECT_TRUE(box_->lbPagWeb->font().underline());
  EXPECT_EQ(box_->lbCorreo->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(AboutBox, DefaultLinksPointAtNoRealSite) {
  // The .example top-level domain is reserved, so no real site can answer under this host.
  EXPECT_EQ(QUrl(AcercadeTextos::kDestinoWeb).host(), "tirsolet.example");
  EXPECT_EQ(QUrl(AcercadeTextos::kDestinoCorreo).scheme(), "mailto");
}

struct LinkCase {
  const char* name;
  // A member pointer, because the cases are built before any box exists; Label() applies it to the
  // running test's box.
  TEtiquetaEnlace* TformAcercade::*label;
  const char* question;
  const char* target;
};
// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class AboutBoxLink : public AboutBox, public ::testing::WithParamInterface<LinkCase> {
 protected:
  TEtiquetaEnlace* Label() { return box_.get()->*GetParam().label; }
};

TEST_P(AboutBoxLink, NoKeepsTheBoxOpenAndOpensNothing) {
  ShowActive();
  LinkCatcher links(box_.get());
  TCuadrosVistos asked;
  // Set before the click, so that the question finds its answer waiting and the checks can follow
  // at once.
  EstablecerSiguienteRespuesta(TRespuesta::No);
  QTest::mouseClick(Label(), Qt::LeftButton);

  // Comparing the whole list also proves that the question was asked just once.
  EXPECT_EQ(asked.Preguntas, QStringList{QString::fromUtf8(GetParam().question)});
  EXPECT_EQ(asked.TituloPregunta, QStringLiteral("Tirsolet"));
  EXPECT_EQ(asked.BotonesPregunta, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(asked.PredeterminadoPregunta, QMessageBox::Yes);
  EXPECT_EQ(asked.IconoPregunta, QMessageBox::Question);
  EXPECT_EQ(asked.ModalidadPregunta, Qt::WindowModal) << "it blocks the about box alone";
  EXPECT_TRUE(box_->isVisible());
  EXPECT_TRUE(links.urls.isEmpty());
}

// The question waits for its answer without holding anything up: the click returns with the box
// open, and its Yes opens the link.
TEST_P(AboutBoxLink, YesHidesTheBoxThenOpensTheTarget) {
  ShowActive();
  LinkCatcher links(box_.get());
  QTest::mouseClick(Label(), Qt::LeftButton);

  QMessageBox* asked = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // The click returned with the question still open, so it is polled for; it must be a child of
    // the box to be found.
    asked = box_->findChild<QMessageBox*>();
    return asked != nullptr && asked->isVisible();
  }));
  EXPECT_EQ(asked->text(), QString::fromUtf8(GetParam().question));
  EXPECT_TRUE(links.urls.isEmpty());
  asked->button(QMessageBox::Yes)->click();
  // Fatal on failure, since the lines below index the first element.
  ASSERT_EQ(links.urls.size(), 1);
  EXPECT_EQ(links.urls[0], QUrl(QString::fromUtf8(GetParam().target)));
  EXPECT_FALSE(links.watchedVisible[0]) << "the box must be gone before the link opens";
  EXPECT_FALSE(box_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Links, AboutBoxLink,
                         ::testing::Values(LinkCase{"Web", &TformAcercade::lbPagWeb,
                                                    "¿Quiere visitar la página Web Tirsolet?",
                                                    AcercadeTextos::kDestinoWeb},
                                           LinkCase{"Correo", &TformAcercade::lbCorreo,
                                                    "¿Quiere enviarme un correo electrónico?",
                                                    AcercadeTextos::kDestinoCorreo}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutBox, ARightClickOnALinkAsksNothing) {
  ShowActive();
  LinkCatcher links(box_.get());
  QTest::mouseClick(box_->lbPagWeb, Qt::RightButton);
  // Delivers what the click may have queued, so that a delayed question would show before the
  // checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(links.urls.isEmpty());
}

class AboutBoxHideKey : public AboutBox, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(AboutBoxHideKey, HidesTheBox) {
  ShowActive();
  QTest::keyClick(box_.get(), GetParam());
  EXPECT_FALSE(box_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutBoxHideKey, ::testing::Values(Qt::Key_Return, Qt::Key_Enter),
                         [](const auto& info) {
                           // Gives test names such as Keys/AboutBoxHideKey.HidesTheBox/Return;
                           // GoogleTest needs each name to be unique.
                           return std::string(info.param == Qt::Key_Return ? "Return" : "Enter");
                         });

TEST_F(AboutBox, AceptarHidesTheBoxAndShowingAgainKeepsItsTexts) {
  ShowActive();
  QTest::mouseClick(box_->btnAceptarAcercade, Qt::LeftButton);
  EXPECT_FALSE(box_->isVisible());
  // The box was hidden, not destroyed, so the same object is shown again.
  ShowActive();
  EXPECT_EQ(box_->lbProyecto->text(), "Tirsolet 1.1");
}

}  // namespace
