// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Uprogreso.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPushButton>

#include "app/CoberturaVentana.h"
#include "app/Cuadros.h"
#include "app/EtiquetaPosicion.h"
#include "app/GrupoEstatico.h"
#include "app/MedidorNivel.h"
#include "app/VentanaComun.h"
#include "wave/WaveUtils.h"

// Builds the small recording window and keeps its two displays current. Level events come in
// through MostrarNivel, which feeds the bar and then the label; clicks go out as signals, after
// the pause and resume handlers have swapped their buttons. Uncovering or restoring the window
// leads to PonerAlDia. The global pointer starts null and the constructor does not set it.
TformProgreso* formProgreso = nullptr;

namespace {

QPushButton* CrearBoton(QWidget* padre, const QString& texto, int x, int y) {
  auto* boton = new QPushButton(texto, padre);
  boton->setGeometry(x, y, 91, 25);
  // Set on the button itself, since it would otherwise inherit the bold of the group box.
  boton->setFont(FuenteVentana());
  return boton;
}

}  // namespace

TformProgreso::TformProgreso(QWidget* parent) : QWidget(parent) {
  ConfigurarVentana(this, QStringLiteral(" Tirsolet"), 201, 138);
  // Its buttons stay within reach whatever box comes up during a recording.
  ProtegerDeCajas(this);

  grupoProgreso = new TGrupoEstatico(QStringLiteral(" Grabando..."), this);
  grupoProgreso->setGeometry(8, 8, 185, 121);
  QFont negrita = FuenteVentana();
  negrita.setBold(true);
  grupoProgreso->setFont(negrita);

  // Sized to its text; the texts of the level events are drawn from glyphs kept for them.
  lbPosicion = new TEtiquetaPosicion(QStringLiteral("Posición:"), QStringLiteral("Posicion: "),
                                     QStringLiteral(" segs."), grupoProgreso);
  lbPosicion->setFont(FuenteVentana());
  lbPosicion->move(16, 20);
  // Starting at x = 16, the label ends at 145 at most, inside the 185 pixels of the group.
  lbPosicion->setMaximumWidth(129);

  simNivel = new TMedidorNivel(grupoProgreso);
  // Level with the buttons: its top at 45 matches the upper one, its bottom at 45 + 60 = 105
  // matches "Detener" (80 + 25).
  simNivel->setGeometry(16, 45, 49, 60);
  simNivel->SetRange(0, 100);
  simNivel->SetBarColor(Qt::red);
  simNivel->SetBackColor(Qt::white);
  simNivel->SetValue(0);

  btnDetener = CrearBoton(grupoProgreso, QStringLiteral("&Detener"), 80, 80);
  QPalette rojo = btnDetener->palette();
  rojo.setColor(QPalette::ButtonText, Qt::red);
  btnDetener->setPalette(rojo);
  // Shares its place with "Pausar", so only one of the two may be visible at a time.
  btnContinuar = CrearBoton(grupoProgreso, QStringLiteral("&Continuar"), 80, 45);
  btnContinuar->hide();
  btnPausar = CrearBoton(grupoProgreso, QStringLiteral("&Pausar"), 80, 45);
  setTabOrder(btnDetener, btnContinuar);
  setTabOrder(btnContinuar, btnPausar);

  const auto conectar = [this](QPushButton* boton, void (TformProgreso::*manejador)()) {
    // The handler pointer is captured by value because the connection outlives this call.
    connect(boton, &QPushButton::clicked, this,
            [this, manejador] { ConErroresMostrados([&] { (this->*manejador)(); }); });
  };
  conectar(btnPausar, &TformProgreso::btnPausarClick);
  conectar(btnContinuar, &TformProgreso::btnContinuarClick);
  conectar(btnDetener, &TformProgreso::btnDetenerClick);

  // Nothing is painted while other windows cover it whole; what changed meanwhile is painted
  // when it comes to light.
  SeguirCobertura(this, [this] { PonerAlDia(); });
}

// Ignoring the event makes close() fail for the program too; code that wants the window gone has
// to hide or delete it.
void TformProgreso::closeEvent(QCloseEvent* event) { event->ignore(); }

void TformProgreso::changeEvent(QEvent* event) {
  // Qt sends this event after the state has changed, so isMinimized() already tells the new state.
  if (event->type() == QEvent::WindowStateChange && !isMinimized()) PonerAlDia();
  QWidget::changeEvent(event);
}

void TformProgreso::PonerAlDia() {
  lbPosicion->PonerAlDia();
  simNivel->PonerAlDia();
}

void TformProgreso::MostrarNivel(int32_t nivel, uint32_t milisegundos) {
  simNivel->SetValue(nivel);
  // Prefix and suffix repeat those given to the label in the constructor; change them together.
  MostrarPosicion(QStringLiteral("Posicion: ") +
                  QString::fromStdString(MillisecondsToText(milisegundos, tfAutoHundredths)) +
                  QStringLiteral(" segs."));
}

void TformProgreso::MostrarPosicion(const QString& texto) { lbPosicion->setText(texto); }

void TformProgreso::MostrarPausar() {
  btnContinuar->hide();
  btnPausar->show();
}

void TformProgreso::MostrarContinuar() {
  btnContinuar->show();
  btnPausar->hide();
}

void TformProgreso::btnPausarClick() {
  // Swapped before the signal, so a directly connected slot that sets the buttons has the last
  // word.
  MostrarContinuar();
  emit pausaAlternada();
}

void TformProgreso::btnContinuarClick() {
  MostrarPausar();
  emit pausaAlternada();
}

// The buttons stay as they are: after a stop while paused, "Continuar" remains until MostrarPausar
// is called.
void TformProgreso::btnDetenerClick() { emit detencionPedida(); }
