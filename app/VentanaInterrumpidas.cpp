// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VentanaInterrumpidas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/VentanaComun.h"
#include "app/flow/Textos.h"

namespace {

// Lets the person give each row a destination and hands the result to a callback. A list row,
// FFilas and FDestinos share one index, so rows must stay in their original order. A destination
// button goes through Asignar, which updates FDestinos and rewrites the selected rows; closing
// goes through done, which answers.
constexpr TDestino kDestinos[] = {TDestino::Guardar, TDestino::Conservar, TDestino::Borrar};

}  // namespace

// Rows start as Guardar, so accepting without touching anything saves them all.
TVentanaInterrumpidas::TVentanaInterrumpidas(const std::string& texto,
                                             const std::vector<std::string>& filas,
                                             std::function<void(std::vector<TDestino>)> respuesta)
    : FFilas(filas), FDestinos(filas.size(), TDestino::Guardar), FRespuesta(std::move(respuesta)) {
  setWindowTitle(QStringLiteral("Tirsolet"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::NonModal);
  setFont(FuenteVentana());

  auto* explicacion = new QLabel(QString::fromStdString(texto), this);
  explicacion->setWordWrap(true);
  FLista = new QListWidget(this);
  FLista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FLista->setUniformItemSizes(true);
  for (size_t i = 0; i < FFilas.size(); ++i) {
    // The item must exist before MostrarFila, which writes its text into it.
    FLista->addItem(QString());
    MostrarFila(static_cast<int>(i));
  }
  // With all rows selected, one press of a destination button applies to the whole list.
  FLista->selectAll();

  auto* destinos = new QHBoxLayout;
  destinos->addWidget(new QLabel(QStringLiteral("A las elegidas:"), this));
  for (size_t i = 0; i < std::size(kDestinos); ++i) {
    const TDestino destino = kDestinos[i];
    // FBotones has three slots, one per entry of kDestinos; a longer table needs a larger array.
    FBotones[i] = new QPushButton(QString::fromUtf8(textos::NombreDestino(destino)), this);
    // Otherwise a focused button would become the default and take Enter from "Aceptar".
    FBotones[i]->setAutoDefault(false);
    connect(FBotones[i], &QPushButton::clicked, this, [this, destino] { Asignar(destino); });
    destinos->addWidget(FBotones[i]);
  }
  destinos->addStretch();

  auto* fin = new QHBoxLayout;
  fin->addStretch();
  FAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
  FAceptar->setDefault(true);
  auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  cancelar->setAutoDefault(false);
  connect(FAceptar, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
  fin->addWidget(FAceptar);
  fin->addWidget(cancelar);

  auto* columna = new QVBoxLayout(this);
  columna->addWidget(explicacion);
  columna->addWidget(FLista, 1);
  columna->addLayout(destinos);
  columna->addLayout(fin);
  resize(560, 440);
  FLista->setFocus();
}

QPushButton* TVentanaInterrumpidas::Boton(TDestino destino) const {
  for (size_t i = 0; i < std::size(kDestinos); ++i)
    if (kDestinos[i] == destino) return FBotones[i];
  return nullptr;
}

void TVentanaInterrumpidas::Asignar(TDestino destino) {
  // The selection is kept, so another button can change the same rows again.
  for (const QListWidgetItem* elegida : FLista->selectedItems()) {
    const int fila = FLista->row(elegida);
    FDestinos[static_cast<size_t>(fila)] = destino;
    MostrarFila(fila);
  }
}

void TVentanaInterrumpidas::MostrarFila(int fila) {
  const auto i = static_cast<size_t>(fila);
  FLista->item(fila)->setText(QString::fromStdString(FFilas[i]) + QStringLiteral("  →  ") +
                              QString::fromUtf8(textos::NombreDestino(FDestinos[i])));
}

// The callback is taken out first, so a second call finds none. With three rows and the second set
// to Borrar, accepting gives Guardar, Borrar, Guardar; any other result gives an empty vector.
void TVentanaInterrumpidas::done(int resultado) {
  // Answered once, whichever way it closes; only "Aceptar" gives the destinations.
  auto respuesta = std::exchange(FRespuesta, nullptr);
  QDialog::done(resultado);
  if (respuesta) respuesta(resultado == QDialog::Accepted ? FDestinos : std::vector<TDestino>{});
}
