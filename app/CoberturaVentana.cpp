// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CoberturaVentana.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The followed windows that the X server says are covered whole.
std::vector<const QWidget*> gTapadas;

// Marks `ventana` covered or not; gives whether that changed.
bool MarcarTapada(const QWidget* ventana, bool tapada) {
  const auto donde = std::find(gTapadas.begin(), gTapadas.end(), ventana);
  if (tapada == (donde != gTapadas.end())) return false;
  if (tapada) {
    gTapadas.push_back(ventana);
  } else {
    gTapadas.erase(donde);
  }
  return true;
}

xcb_connection_t* ConexionX11() {
  const auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

class TSeguidorCobertura : public QObject, public QAbstractNativeEventFilter {
 public:
  TSeguidorCobertura(QWidget* ventana, std::function<void()> alDescubrir)
      : QObject(ventana),
        FVentana(ventana),
        FAlDescubrir(std::move(alDescubrir)),
        FConexion(ConexionX11()) {
    if (FConexion == nullptr) return;  // not on X11: nothing is told
    ventana->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (ventana->isVisible()) Seguir();
  }

  ~TSeguidorCobertura() override {
    if (FConexion != nullptr && QCoreApplication::instance() != nullptr)
      QCoreApplication::instance()->removeNativeEventFilter(this);
    MarcarTapada(FVentana, false);
  }

 protected:
  bool eventFilter(QObject*, QEvent* evento) override {
    // Shown (its native window made, perhaps anew, and not mapped yet) or hidden: what the
    // server said of it before no longer holds, and it tells again when the window is mapped.
    if (evento->type() == QEvent::Show) {
      Seguir();
    } else if (evento->type() == QEvent::Hide) {
      MarcarTapada(FVentana, false);
    }
    return false;
  }

  bool nativeEventFilter(const QByteArray& tipo, void* mensaje, qintptr*) override {
    if (tipo != "xcb_generic_event_t") return false;
    const auto* evento = static_cast<const xcb_generic_event_t*>(mensaje);
    if ((evento->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
    const auto* visibilidad = reinterpret_cast<const xcb_visibility_notify_event_t*>(evento);
    if (visibilidad->window != FVentanaX) return false;
    const bool tapada = visibilidad->state == XCB_VISIBILITY_FULLY_OBSCURED;
    // The server sends the expose events of what comes to light after this one: what waited
    // is asked for now, and painted with them.
    if (MarcarTapada(FVentana, tapada) && !tapada && FAlDescubrir) FAlDescubrir();
    return false;
  }

 private:
  // Asks the server for the window's visibility changes, on top of the events Qt asks for.
  void Seguir() {
    MarcarTapada(FVentana, false);
    FVentanaX = static_cast<xcb_window_t>(FVentana->winId());
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> atributos(
        xcb_get_window_attributes_reply(FConexion, xcb_get_window_attributes(FConexion, FVentanaX),
                                        nullptr),
        &std::free);
    if (atributos == nullptr || (atributos->your_event_mask & XCB_EVENT_MASK_VISIBILITY_CHANGE))
      return;
    const uint32_t mascara = atributos->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(FConexion, FVentanaX, XCB_CW_EVENT_MASK, &mascara);
    xcb_flush(FConexion);
  }

  const QWidget* const FVentana;
  const std::function<void()> FAlDescubrir;
  xcb_connection_t* const FConexion;
  xcb_window_t FVentanaX = 0;
};

}  // namespace

void SeguirCobertura(QWidget* ventana, std::function<void()> alDescubrir) {
  new TSeguidorCobertura(ventana, std::move(alDescubrir));
}

bool VentanaTapada(const QWidget* widget) {
  return !gTapadas.empty() &&
         std::find(gTapadas.begin(), gTapadas.end(), widget->window()) != gTapadas.end();
}
