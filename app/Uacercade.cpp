#include "app/Uacercade.h"

TformAcercade* formAcercade = nullptr;

TformAcercade::TformAcercade(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral(" Acerca de Tirsolet"));
  setFixedSize(225, 179);
}
