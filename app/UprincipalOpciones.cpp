// SPDX-License-Identifier: GPL-3.0-or-later
// The options window part of the main window: its controls (the format list, start at login),
// which hand the user's choices to the flow and show what the flow sets.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "app/BotonPredeterminado.h"
#include "app/Uprincipal.h"
#include "app/VentanaComun.h"

namespace {

// The flat look that the menu painter gives the window's controls: thin grey frames, white
// fields, no bevels.
const char* const kEstiloPlano = R"(
QGroupBox#grupoOpciones {
  border: 1px solid gray;
  margin-top: 6px;
}
QGroupBox#grupoOpciones::title {
  subcontrol-origin: margin;
  left: 8px;
  padding: 0px;
}
QComboBox#cbFormatos {
  border: 1px solid gray;
  background: white;
  padding: 0px 4px;
}
QComboBox#cbFormatos:focus, QComboBox#cbFormatos:hover,
QPushButton#btnAceptarOpciones:focus, QPushButton#btnAceptarOpciones:hover {
  border-color: palette(highlight);
}
QComboBox#cbFormatos QAbstractItemView {
  background: white;
  color: black;
  outline: 0px;
}
QComboBox#cbFormatos QAbstractItemView::item {
  padding: 3px 4px;
  border: 1px solid transparent;
}
QComboBox#cbFormatos QAbstractItemView::item:selected,
QComboBox#cbFormatos QAbstractItemView::item:hover {
  background: #d4d0c8;
  color: black;
  border: 1px solid gray;
}
QCheckBox#checkInicio {
  background: white;
}
QPushButton#btnAceptarOpciones {
  border: 1px solid gray;
  background: palette(button);
  padding: 2px 8px;
}
QPushButton#btnAceptarOpciones:pressed {
  background: palette(midlight);
}
)";

void Pintar(QWidget* control, QPalette::ColorRole papel, const QColor& color) {
  QPalette paleta = control->palette();
  paleta.setColor(papel, color);
  control->setPalette(paleta);
  if (papel == QPalette::Window) control->setAutoFillBackground(true);
}

}  // namespace

void TformPrincipal::CrearControlesOpciones() {
  // Created first: the button comes before the group in the tab order.
  // Its disabled look is derived from the picture.
  btnAceptarOpciones =
      new QPushButton(IconoDeRecursos("aceptar", {16, 32}), QStringLiteral("&Aceptar"), this);
  btnAceptarOpciones->setObjectName(QStringLiteral("btnAceptarOpciones"));
  btnAceptarOpciones->setGeometry(88, 140, 105, 25);
  HacerBotonPredeterminado(this, btnAceptarOpciones);
  connect(btnAceptarOpciones, &QPushButton::clicked, this, [this] { FFlujo->AceptarOpciones(); });

  grupoOpciones = new QGroupBox(QStringLiteral(" Opciones "), this);
  grupoOpciones->setObjectName(QStringLiteral("grupoOpciones"));
  grupoOpciones->setGeometry(8, 8, 273, 119);
  QFont negrita = grupoOpciones->font();
  negrita.setBold(true);
  grupoOpciones->setFont(negrita);
  QFont normal;
  normal.setBold(false);  // only the group's caption is bold

  lbFormatos = new QLabel(QStringLiteral("Formato de sonido"), grupoOpciones);
  lbFormatos->setGeometry(16, 24, 87, 13);
  lbFormatos->setFont(normal);
  lbFormatos->adjustSize();          // sized to its text in whatever font the desktop has
  lbFormatos->setBuddy(cbFormatos);  // a screen reader names the list by it

  cbFormatos = new QComboBox(grupoOpciones);
  cbFormatos->setObjectName(QStringLiteral("cbFormatos"));
  cbFormatos->setGeometry(16, 40, 241, 21);
  cbFormatos->setEditable(false);  // a choice from the list only
  cbFormatos->setFont(normal);
  // Items drawn as list rows, so that the style's colours of the highlighted row apply (drawn as
  // menu items they came out white on white).
  cbFormatos->setItemDelegate(new QStyledItemDelegate(cbFormatos));
  connect(cbFormatos, &QComboBox::currentIndexChanged, this,
          [this](int entrada) { FFlujo->FormatoElegido(entrada); });

  // A framed white panel behind the check box.
  shapeCheckInicio = new QFrame(grupoOpciones);
  shapeCheckInicio->setGeometry(16, 72, 240, 33);
  shapeCheckInicio->setFrameStyle(QFrame::Box | QFrame::Plain);
  shapeCheckInicio->setLineWidth(1);
  Pintar(shapeCheckInicio, QPalette::WindowText, Qt::gray);
  Pintar(shapeCheckInicio, QPalette::Window, Qt::white);

  // Linux has no Windows to start with: the sentence names the session, which the autostart entry
  // follows (the Windows program says "Windows").
  checkInicio =
      new QCheckBox(QStringLiteral("Iniciar Tirsolet al iniciar la sesión"), grupoOpciones);
  checkInicio->setGeometry(32, 80, 209, 17);
  checkInicio->setFont(normal);
  checkInicio->setCursor(Qt::PointingHandCursor);
  checkInicio->setObjectName(QStringLiteral("checkInicio"));
  // clicked() comes from the user only; a check by program calls the handler itself.
  connect(checkInicio, &QCheckBox::clicked, this,
          [this](bool marcado) { FFlujo->InicioAutomaticoElegido(marcado); });

  setTabOrder(btnAceptarOpciones, cbFormatos);
  setTabOrder(cbFormatos, checkInicio);
}

void TformPrincipal::showEvent(QShowEvent* event) {
  // Parsed and applied when the window is first shown, not at start: a program that stays in
  // the tray never builds the style sheet's rules for controls it does not show.
  if (styleSheet().isEmpty()) setStyleSheet(QString::fromUtf8(kEstiloPlano));
  QWidget::showEvent(event);
}

void TformPrincipal::MostrarFormatos(const std::vector<std::string>& formatos, int elegido) {
  const QSignalBlocker sinAvisos(cbFormatos);  // selecting by program is no user's choice
  cbFormatos->clear();
  for (const std::string& formato : formatos) cbFormatos->addItem(QString::fromStdString(formato));
  cbFormatos->setCurrentIndex(elegido);
}

void TformPrincipal::MostrarFormato(int elegido) {
  const QSignalBlocker sinAvisos(cbFormatos);
  cbFormatos->setCurrentIndex(elegido);
}

void TformPrincipal::MostrarInicioAutomatico(bool activado) {
  const QSignalBlocker sinAvisos(checkInicio);
  checkInicio->setChecked(activado);
}
