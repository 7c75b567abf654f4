// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Cuadros.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <cstdio>
#include <deque>

#include "app/VentanaComun.h"

namespace {

// Builds the message boxes, yes/no questions and file dialogs, and decides whether each is shown,
// recorded or answered at once. The plain, error and information boxes meet in MostrarCaja, which
// may divert the text to the live TCuadrosVistos or to stderr. Questions and file dialogs first
// take a prepared answer from their queue and call back before returning; with the queue empty
// they connect to the dialog's finished signal and call back later. The variables below carry this
// state between the functions.
std::deque<TRespuesta> gRespuestas;
std::deque<QString> gArchivos;
// Not owned: the constructor of TCuadrosVistos sets it and its destructor clears it, so it is null
// while none lives.
TCuadrosVistos* gVistos = nullptr;
bool gBucleTerminado = false;

// A yes/no question that tells an answer from a box closed without one.
class TCajaPregunta : public QMessageBox {
 public:
  TCajaPregunta(const QString& texto, QWidget* ventana)
      : QMessageBox(QMessageBox::Question, QStringLiteral("Tirsolet"), texto,
                    QMessageBox::Yes | QMessageBox::No, ventana) {}
  // FCerrada is read first because Escape also leaves a clicked button behind: the box then
  // reports No, yet the result must be Ninguna.
  TRespuesta Respuesta() const {
    if (FCerrada) return TRespuesta::Ninguna;
    return clickedButton() == button(QMessageBox::Yes) ? TRespuesta::Si : TRespuesta::No;
  }

 protected:
  void keyPressEvent(QKeyEvent* evento) override {
    // Set before the base class sees the key, since its handling closes the box and emits
    // finished, whose handler reads Respuesta().
    if (evento->matches(QKeySequence::Cancel)) FCerrada = true;
    QMessageBox::keyPressEvent(evento);
  }
  void closeEvent(QCloseEvent* evento) override {
    // Tested before the base call, which records the escape button as clicked. A button already
    // recorded means the user did answer, and that answer stands.
    if (clickedButton() == nullptr) FCerrada = true;
    QMessageBox::closeEvent(evento);
  }

 private:
  bool FCerrada = false;
};

void Presentar(QMessageBox* caja, bool colocar) {
  caja->show();
  if (colocar) ColocarCaja(caja);
  caja->raise();
  caja->activateWindow();
}

enum class TClase { Mensaje, Error, Informacion };

QMessageBox* MostrarCaja(TClase clase, const QString& texto) {
  // Information boxes are never recorded. Recording comes before the check for the ended loop, so
  // a recorded text reaches stderr only when MostrarTambien is set.
  if (gVistos != nullptr && clase != TClase::Informacion) {
    (clase == TClase::Error ? gVistos->Errores : gVistos->Mensajes) << texto;
    if (!gVistos->MostrarTambien) return nullptr;
  }
  if (gBucleTerminado) {
    std::fprintf(stderr, "Tirsolet: %s\n", texto.toLocal8Bit().constData());
    return nullptr;
  }
  const bool informacion = clase == TClase::Informacion;
  auto* caja = new QMessageBox(informacion ? QMessageBox::Information : QMessageBox::NoIcon,
                               QStringLiteral("Tirsolet"), texto, QMessageBox::Ok);
  caja->setAttribute(Qt::WA_DeleteOnClose);
  caja->setWindowModality(Qt::NonModal);
  if (!informacion) caja->setWindowFlag(Qt::WindowStaysOnTopHint);
  Presentar(caja, !informacion);
  return caja;
}

}  // namespace

void MostrarErrorAplicacion(const QString& texto) { MostrarError(texto); }

void MostrarExcepcion(const std::exception& error) {
  MostrarErrorAplicacion(QString::fromUtf8(error.what()));
}

// One way: nothing here sets the flag back to false.
void MarcarBucleTerminado() { gBucleTerminado = true; }

bool BucleTerminado() { return gBucleTerminado; }

QMessageBox* MostrarMensaje(const QString& texto) { return MostrarCaja(TClase::Mensaje, texto); }

QMessageBox* MostrarError(const QString& texto) { return MostrarCaja(TClase::Error, texto); }

QMessageBox* MostrarInformacion(const QString& texto) {
  return MostrarCaja(TClase::Informacion, texto);
}

void Preguntar(const QString& texto, const TOpcionesPregunta& opciones, const QObject* contexto,
               std::function<void(TRespuesta)> respuesta) {
  auto* caja = new TCajaPregunta(texto, opciones.Ventana);
  caja->setDefaultButton(opciones.SiPredeterminado ? QMessageBox::Yes : QMessageBox::No);
  caja->setAttribute(Qt::WA_DeleteOnClose);
  caja->setWindowModality(opciones.Ventana != nullptr ? Qt::WindowModal : Qt::NonModal);
  // Recorded before the queue is consulted, so a question answered beforehand is kept too. Texts
  // accumulate, while the other fields hold only the latest question.
  if (gVistos != nullptr) {
    gVistos->Preguntas << texto;
    gVistos->TituloPregunta = caja->windowTitle();
    gVistos->IconoPregunta = caja->icon();
    gVistos->BotonesPregunta = caja->standardButtons();
    gVistos->PredeterminadoPregunta = caja->standardButton(caja->defaultButton());
    gVistos->ModalidadPregunta = caja->windowModality();
  }
  // The answer leaves the queue before the callback runs, because that callback may ask again:
  // with Si and No queued, this question gets Si and one asked inside respuesta gets No. The box
  // was never shown, so it is deleted by hand.
  if (!gRespuestas.empty()) {
    const TRespuesta dada = gRespuestas.front();
    gRespuestas.pop_front();
    delete caja;
    respuesta(dada);
    return;
  }
  // With contexto as receiver, its destruction drops the connection: the box can still be closed,
  // but respuesta is not called.
  QObject::connect(
      caja, &QMessageBox::finished, contexto,
      [caja, respuesta](int) {
        const TRespuesta dada = caja->Respuesta();
        ConErroresMostrados([&] { respuesta(dada); });
      },
      Qt::SingleShotConnection);
  // Beside its own window, as Qt places it; a question about no window stands clear of the
  // progress window.
  Presentar(caja, opciones.Ventana == nullptr);
}

void AbrirDialogoArchivo(QFileDialog* dialogo, const QObject* contexto,
                         std::function<void(bool aceptado)> respuesta) {
  if (gVistos != nullptr) ++gVistos->Dialogos;
  if (!gArchivos.empty()) {
    const QString nombre = gArchivos.front();
    gArchivos.pop_front();
    // Selected in the dialog itself, so the callback can read the name from there as after a real
    // choice.
    if (!nombre.isEmpty()) dialogo->selectFile(nombre);
    respuesta(!nombre.isEmpty());
    return;
  }
  QObject::connect(
      dialogo, &QDialog::finished, contexto,
      [dialogo, respuesta](int resultado) {
        // A name typed fast may leave the name field's completion list open behind the dialog,
        // holding the pointer: it goes with the dialog.
        for (QCompleter* completado : dialogo->findChildren<QCompleter*>()) {
          if (completado->popup() != nullptr) completado->popup()->hide();
        }
        ConErroresMostrados([&] { respuesta(resultado == QDialog::Accepted); });
      },
      Qt::SingleShotConnection);
  dialogo->open();
}

void EstablecerSiguienteRespuesta(TRespuesta respuesta) { gRespuestas.push_back(respuesta); }

void EstablecerSiguienteArchivo(const QString& nombre) { gArchivos.push_back(nombre); }

TCuadrosVistos::TCuadrosVistos() { gVistos = this; }

TCuadrosVistos::~TCuadrosVistos() {
  // A newer instance may have taken over: if A is made, then B, destroying A leaves B recording.
  // Both queues are emptied either way.
  if (gVistos == this) gVistos = nullptr;
  gRespuestas.clear();
  gArchivos.clear();
}
