// The about box: name and version, an author text and two links.
#pragma once

#include <QWidget>

class TformAcercade : public QWidget {
  Q_OBJECT
 public:
  explicit TformAcercade(QWidget* parent = nullptr);
};

extern TformAcercade* formAcercade;
