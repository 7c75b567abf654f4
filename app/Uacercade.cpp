// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Uacercade.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QUrl>

#include "AcercadeTextos.h"
#include "app/BotonPredeterminado.h"
#include "app/Cuadros.h"
#include "app/VentanaComun.h"

TformAcercade* formAcercade = nullptr;

namespace {

// Sized in pixels, which replaces the base font's own size, because the labels are placed at fixed
// pixel positions.
QFont FuenteEtiqueta(const QFont& base, int pixeles, bool negrita, bool subrayada) {
  QFont fuente = base;
  fuente.setPixelSize(pixeles);
  fuente.setBold(negrita);
  fuente.setUnderline(subrayada);
  return fuente;
}

// Both steps are needed: a plain child widget does not fill its background with the palette's
// colour unless autoFillBackground is on. It starts from the control's current palette, so a
// colour set by PintarTexto stays.
void PintarFondo(QWidget* control, const QColor& color) {
  QPalette paleta = control->palette();
  paleta.setColor(QPalette::Window, color);
  control->setPalette(paleta);
  control->setAutoFillBackground(true);
}

// WindowText is the role a label writes with, and also the one a plain QFrame draws its line with.
void PintarTexto(QWidget* control, const QColor& color) {
  QPalette paleta = control->palette();
  paleta.setColor(QPalette::WindowText, color);
  control->setPalette(paleta);
}

}  // namespace

// ---- TEtiquetaEnlace --------------------------------------------------------------------------

namespace {

// Enter (either key) or Space, with no modifier.
bool TeclaDeEnlace(const QKeyEvent* tecla) {
  const int k = tecla->key();
  // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out first;
  // Ctrl+Enter still fails the test.
  return (tecla->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
         (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space);
}

}  // namespace

TEtiquetaEnlace::TEtiquetaEnlace(const QString& texto, QWidget* parent) : QLabel(texto, parent) {
  // A plain QLabel takes no focus; without this neither the keys nor the focus frame below would
  // work.
  setFocusPolicy(Qt::StrongFocus);
}

bool TEtiquetaEnlace::event(QEvent* event) {
  // Enter on a link follows it, before the box's default button takes the key.
  if (event->type() == QEvent::ShortcutOverride && TeclaDeEnlace(static_cast<QKeyEvent*>(event))) {
    // Accepting the override only makes Qt deliver the key as an ordinary press, which then
    // reaches keyPressEvent. Nothing is emitted here, or one key would follow the link twice.
    event->accept();
    return true;
  }
  return QLabel::event(event);
}

void TEtiquetaEnlace::keyPressEvent(QKeyEvent* event) {
  // A key held down follows the link once: its repeats go on to QLabel.
  if (TeclaDeEnlace(event) && !event->isAutoRepeat()) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TEtiquetaEnlace::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // The focus is drawn as the style draws it around a control.
  QStylePainter pintor(this);
  QStyleOptionFocusRect opcion;
  // Takes the rectangle, state and palette from the label, so the frame goes around the whole of
  // it, over the text already painted.
  opcion.initFrom(this);
  opcion.backgroundColor = palette().color(QPalette::Window);
  pintor.drawPrimitive(QStyle::PE_FrameFocusRect, opcion);
}

void TEtiquetaEnlace::mousePressEvent(QMouseEvent* event) {
  // Written at each press, so a press of another button clears an earlier left one.
  FPulsada = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TEtiquetaEnlace::mouseReleaseEvent(QMouseEvent* event) {
  // The label that got the press also gets the release when the pointer has moved off it, hence
  // the test of the position: pressing on the link and letting go outside does nothing.
  const bool clic =
      FPulsada && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  FPulsada = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, once the flag is reset and QLabel has finished with the event, because the slots
  // may open a box.
  if (clic) emit clicked();
}

// ---- TformAcercade ----------------------------------------------------------------------------

TformAcercade::TformAcercade(QWidget* parent) : QWidget(parent) {
  ConfigurarVentana(this, QStringLiteral(" Acerca de Tirsolet"), 225, 179);
  CerrarConEscape(this);
  CrearControles();
  FormCreate();
}

void TformAcercade::showEvent(QShowEvent* event) {
  if (btnAceptarAcercade->icon().isNull())
    btnAceptarAcercade->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  QWidget::showEvent(event);
}

// The order of creation matters: later siblings lie above earlier ones, so the panel has to come
// before the labels. It is also the default Tab order: button, web link, mail link. The box owns
// them all as their parent.
void TformAcercade::CrearControles() {
  // A framed white panel behind the four labels.
  shapAcercade = new QFrame(this);
  shapAcercade->setGeometry(8, 8, 209, 113);
  shapAcercade->setFrameStyle(QFrame::Box | QFrame::Plain);
  shapAcercade->setLineWidth(1);
  // Grey for the panel's border, not for a text.
  PintarTexto(shapAcercade, Qt::gray);
  PintarFondo(shapAcercade, Qt::white);

  lbProyecto = new QLabel(QStringLiteral("Tirsolet"), this);
  lbProyecto->setGeometry(24, 24, 93, 16);
  lbProyecto->setFont(FuenteEtiqueta(font(), 13, true, false));
  PintarFondo(lbProyecto, Qt::white);

  lbAutor = new QLabel(QStringLiteral("autor"), this);
  lbAutor->setGeometry(24, 56, 30, 13);
  lbAutor->setFont(FuenteEtiqueta(font(), 11, true, false));

  btnAceptarAcercade = new QPushButton(QStringLiteral("&Aceptar"), this);
  btnAceptarAcercade->setGeometry(58, 142, 105, 25);
  HacerBotonPredeterminado(this, btnAceptarAcercade);
  connect(btnAceptarAcercade, &QPushButton::clicked, this, &TformAcercade::btnAceptarAcercadeClick);

  // Links differ only in text, top and width; the width given here lasts until FormCreate fits the
  // label to its final text.
  const auto crearEnlace = [this](const QString& texto, int arriba, int ancho) {
    auto* enlace = new TEtiquetaEnlace(texto, this);
    enlace->setGeometry(24, arriba, ancho, 13);
    enlace->setFont(FuenteEtiqueta(font(), 11, false, true));
    PintarTexto(enlace, Qt::blue);
    enlace->setCursor(Qt::PointingHandCursor);
    return enlace;
  };
  lbPagWeb = crearEnlace(QStringLiteral("pagWeb"), 72, 41);
  connect(lbPagWeb, &TEtiquetaEnlace::clicked, this, &TformAcercade::lbPagWebClick);
  lbCorreo = crearEnlace(QStringLiteral("Correo"), 88, 31);
  connect(lbCorreo, &TEtiquetaEnlace::clicked, this, &TformAcercade::lbCorreoClick);

  bvSeparador = new QFrame(this);
  bvSeparador->setGeometry(8, 128, 209, 2);
  bvSeparador->setFrameStyle(QFrame::HLine | QFrame::Sunken);
}

// Needs the labels that CrearControles makes, so the constructor calls it afterwards; it replaces
// their first texts.
void TformAcercade::FormCreate() {
  // The labels grow or shrink to their texts, keeping their place.
  const auto poner = [](QLabel* etiqueta, const QString& texto) {
    etiqueta->setText(texto);
    etiqueta->adjustSize();
  };
  poner(lbProyecto, QString::fromUtf8(AcercadeTextos::kPrograma) + QLatin1Char(' ') +
                        QString::fromUtf8(AcercadeTextos::kVersion));
  poner(lbAutor, QString::fromUtf8(AcercadeTextos::kAutor));
  poner(lbPagWeb, QString::fromUtf8(AcercadeTextos::kTextoWeb));
  poner(lbCorreo, QString::fromUtf8(AcercadeTextos::kTextoCorreo));
}

void TformAcercade::lbPagWebClick() {
  AbrirEnlace(QStringLiteral("¿Quiere visitar la página Web Tirsolet?"),
              QString::fromUtf8(AcercadeTextos::kDestinoWeb));
}

void TformAcercade::lbCorreoClick() {
  AbrirEnlace(QStringLiteral("¿Quiere enviarme un correo electrónico?"),
              QString::fromUtf8(AcercadeTextos::kDestinoCorreo));
}

// Hidden, not destroyed: the same box, with its controls and icon, can be shown again.
void TformAcercade::btnAceptarAcercadeClick() { hide(); }

// The answer comes after this method has returned, so the callback holds its own copy of
// `destino`; a reference would point to the caller's temporary string.
void TformAcercade::AbrirEnlace(const QString& pregunta, const QString& destino) {
  TOpcionesPregunta opciones;
  opciones.SiPredeterminado = true;
  // Modal to the about box only: the tray icon and its menu keep working.
  opciones.Ventana = this;
  Preguntar(pregunta, opciones, this, [this, destino](TRespuesta respuesta) {
    // With another answer the about box stays open.
    if (respuesta != TRespuesta::Si) return;

    // The box is gone from the screen before the browser or mail program comes up.
    hide();
    // Handles the pending events now, but leaves clicks and keys queued so that none is acted on
    // halfway through; sync() then waits until the window system has caught up.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::sync();

    // StrictMode makes a malformed address an invalid URL instead of correcting it; openUrl then
    // returns false and the error box shows the address.
    if (!QDesktopServices::openUrl(QUrl(destino, QUrl::StrictMode)))
      MostrarErrorAplicacion(QStringLiteral("No se pudo abrir %1").arg(destino));
  });
}
