// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Accesibilidad.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QFrame>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "app/EtiquetaPosicion.h"
#include "app/MedidorNivel.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"

namespace {

// A top-level window: its role, its title as its name (Qt's own), and its spoken statuses as
// children after its controls.
class TVentanaAccesible : public QAccessibleWidget {
 public:
  TVentanaAccesible(QWidget* ventana, QAccessible::Role papel)
      : QAccessibleWidget(ventana, papel) {}

  int childCount() const override {
    return QAccessibleWidget::childCount() + static_cast<int>(Avisos().size());
  }
  QAccessibleInterface* child(int indice) const override {
    const int propios = QAccessibleWidget::childCount();
    if (indice < propios) return QAccessibleWidget::child(indice);
    const QList<TAvisoAccesible*> avisos = Avisos();
    if (indice - propios >= avisos.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(avisos[indice - propios]);
  }
  int indexOfChild(const QAccessibleInterface* hijo) const override {
    if (hijo != nullptr) {
      if (auto* aviso = qobject_cast<TAvisoAccesible*>(hijo->object())) {
        const qsizetype indice = Avisos().indexOf(aviso);
        return indice < 0 ? -1 : QAccessibleWidget::childCount() + static_cast<int>(indice);
      }
    }
    return QAccessibleWidget::indexOfChild(hijo);
  }

 private:
  QList<TAvisoAccesible*> Avisos() const {
    return widget()->findChildren<TAvisoAccesible*>(Qt::FindDirectChildrenOnly);
  }
};

// The level meter: a level bar with its value within its range.
class TNivelAccesible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TNivelAccesible(TMedidorNivel* medidor)
      : QAccessibleWidget(medidor, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType tipo) override {
    if (tipo == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(tipo);
  }
  QString text(QAccessible::Text tipo) const override {
    if (tipo == QAccessible::Name && widget()->accessibleName().isEmpty())
      return QStringLiteral("Nivel");
    if (tipo == QAccessible::Value) return QString::number(currentValue().toInt());
    return QAccessibleWidget::text(tipo);
  }
  QVariant currentValue() const override {
    return std::clamp(Medidor()->Value(), Medidor()->Minimum(), Medidor()->Maximum());
  }
  void setCurrentValue(const QVariant&) override {}  // shown, never set by the user
  QVariant maximumValue() const override { return Medidor()->Maximum(); }
  QVariant minimumValue() const override { return Medidor()->Minimum(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TMedidorNivel* Medidor() const { return static_cast<TMedidorNivel*>(widget()); }
};

// The position label: a label whose name is the text it shows.
class TPosicionAccesible : public QAccessibleWidget {
 public:
  explicit TPosicionAccesible(TEtiquetaPosicion* etiqueta)
      : QAccessibleWidget(etiqueta, QAccessible::StaticText) {}

  QString text(QAccessible::Text tipo) const override {
    if (tipo == QAccessible::Name) return static_cast<TEtiquetaPosicion*>(widget())->text();
    return QAccessibleWidget::text(tipo);
  }
};

// A link of the about box: named by its text, pressed as a click on it is.
class TEnlaceAccesible : public QAccessibleWidget {
 public:
  explicit TEnlaceAccesible(TEtiquetaEnlace* enlace)
      : QAccessibleWidget(enlace, QAccessible::Link) {}

  QString text(QAccessible::Text tipo) const override {
    if (tipo == QAccessible::Name) return Enlace()->text();
    return QAccessibleWidget::text(tipo);
  }
  QAccessible::State state() const override {
    QAccessible::State estado = QAccessibleWidget::state();
    estado.linked = true;
    return estado;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& accion) override {
    if (accion == pressAction()) {
      Enlace()->Activar();
      return;
    }
    QAccessibleWidget::doAction(accion);
  }

 private:
  TEtiquetaEnlace* Enlace() const { return static_cast<TEtiquetaEnlace*>(widget()); }
};

// A frame drawn for its looks (a panel behind controls, a line between them): named by nothing,
// where Qt would name it after the group box it stands in and so say the group's title twice.
class TMarcoAccesible : public QAccessibleWidget {
 public:
  explicit TMarcoAccesible(QFrame* marco)
      : QAccessibleWidget(
            marco, marco->frameShape() == QFrame::HLine || marco->frameShape() == QFrame::VLine
                       ? QAccessible::Separator
                       : QAccessible::Border) {}

  QString text(QAccessible::Text tipo) const override {
    if (tipo == QAccessible::Name) return widget()->accessibleName();
    return QAccessibleWidget::text(tipo);
  }
};

// A spoken status: a notification named by its text, shown once it has one.
class TAvisoAccesibleInterfaz : public QAccessibleObject {
 public:
  explicit TAvisoAccesibleInterfaz(TAvisoAccesible* aviso) : QAccessibleObject(aviso) {}

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(object()->parent());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text tipo) const override {
    return tipo == QAccessible::Name ? Aviso()->Texto() : QString();
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State estado;
    estado.invisible = !Aviso()->Visible();
    estado.readOnly = true;
    return estado;
  }

 private:
  TAvisoAccesible* Aviso() const { return static_cast<TAvisoAccesible*>(object()); }
};

template <typename T>
bool Es(const QString& clase) {
  return clase == QLatin1String(T::staticMetaObject.className());
}

QAccessibleInterface* Fabrica(const QString& clase, QObject* objeto) {
  if (Es<TAvisoAccesible>(clase))
    return new TAvisoAccesibleInterfaz(static_cast<TAvisoAccesible*>(objeto));
  if (objeto == nullptr || !objeto->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(objeto);
  // The progress window is the program's window while it records; the other two are dialogs
  // that Escape closes.
  if (Es<TformProgreso>(clase)) return new TVentanaAccesible(widget, QAccessible::Window);
  if (Es<TformPrincipal>(clase) || Es<TformAcercade>(clase))
    return new TVentanaAccesible(widget, QAccessible::Dialog);
  if (Es<TMedidorNivel>(clase)) return new TNivelAccesible(static_cast<TMedidorNivel*>(widget));
  if (Es<TEtiquetaPosicion>(clase))
    return new TPosicionAccesible(static_cast<TEtiquetaPosicion*>(widget));
  if (Es<TEtiquetaEnlace>(clase))
    return new TEnlaceAccesible(static_cast<TEtiquetaEnlace*>(widget));
  // A plain frame only: the controls derived from QFrame keep Qt's own interfaces.
  if (widget->metaObject() == &QFrame::staticMetaObject)
    return new TMarcoAccesible(static_cast<QFrame*>(widget));
  return nullptr;
}

}  // namespace

void InstalarAccesibilidad() {
  static const bool instalada = [] {
    QAccessible::installFactory(&Fabrica);
    return true;
  }();
  (void)instalada;
}

TAvisoAccesible::TAvisoAccesible(QWidget* ventana) : QObject(ventana) {}

bool TAvisoAccesible::Visible() const { return !FTexto.isEmpty(); }

void TAvisoAccesible::Anunciar(const QString& texto) {
  FTexto = texto;
  // Said once the event at hand is handled, so that statuses set one after the other in it (a
  // resume on the way to a stop) come out as the last one.
  if (FPendiente) return;
  FPendiente = true;
  QTimer::singleShot(0, this, [this] {
    FPendiente = false;
    emit anunciado(FTexto);
    if (!QAccessible::isActive()) return;
    // Hidden and shown again: a screen reader speaks a notification as it starts showing.
    QAccessibleEvent oculto(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&oculto);
    QAccessibleEvent nombre(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nombre);
    QAccessibleEvent visto(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&visto);
  });
}
