// SPDX-License-Identifier: GPL-3.0-or-later
// Names typed into the save dialog that Qt's own dialog would refuse without a word, or misread:
// they reach the program exactly as typed.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <cctype>
#include <string>

#include "TempFolder.h"
#include "WaitUntil.h"
#include "app/DialogoGuardar.h"

namespace {

struct NameCase {
  const char* Name;
  std::string Typed;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.Name; }

class SaveDialogName : public testing::TestWithParam<NameCase> {};

// The Save button can be pressed, and the dialog gives the typed name in full, in its folder.
TEST_P(SaveDialogName, ReachesTheProgramAsTyped) {
  TempFolder carpeta;
  TDialogoGuardar dialogo;
  dialogo.setAcceptMode(QFileDialog::AcceptSave);
  dialogo.setFileMode(QFileDialog::AnyFile);
  dialogo.setDefaultSuffix(QStringLiteral("wav"));
  dialogo.setDirectory(QFile::decodeName(carpeta.Path().c_str()));
  dialogo.show();
  auto* campo = dialogo.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(campo, nullptr);
  QPushButton* guardar = dialogo.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
  ASSERT_NE(guardar, nullptr);
  campo->setText(QString::fromStdString(GetParam().Typed));
  ASSERT_TRUE(WaitUntil([&] { return guardar->isEnabled(); })) << "Save is greyed out";
  guardar->click();
  ASSERT_TRUE(WaitUntil([&] { return dialogo.result() == QDialog::Accepted; }));
  EXPECT_EQ(QFile::encodeName(NombreElegido(dialogo)).toStdString(), carpeta / GetParam().Typed);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveDialogName,
                         testing::Values(NameCase{"ordinary", "grabacion.wav"},
                                         NameCase{"300 bytes", std::string(296, 'n') + ".wav"},
                                         // Fewer letters than the limit, more bytes.
                                         NameCase{"130 two-byte letters",
                                                  [] {
                                                    std::string ene;
                                                    for (int n = 0; n < 130; ++n) ene += "ñ";
                                                    return ene + ".wav";
                                                  }()},
                                         NameCase{"double quotes", "comillas \"d\".wav"}),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           std::string nombre;
                           for (const char c : std::string(info.param.Name))
                             nombre += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return nombre;
                         });

}  // namespace
