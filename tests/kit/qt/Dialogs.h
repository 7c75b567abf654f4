// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the widget tests: answering the program's message boxes, catching the error box
// and the links handed to the desktop.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "app/Aplicacion.h"

// Answers the next modal message box with `answer` once it comes up, and keeps what it showed.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Answer(); });
    poll_.start();
  }

  bool seen = false;
  QString text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll_.stop();
    seen = true;
    text = box->text();
    buttons = box->standardButtons();
    icon = box->icon();
    box->button(answer_)->click();
  }

  QMessageBox::StandardButton answer_;
  QTimer poll_;
};

// Collects the texts of the program's error box while it lives.
class ErrorBoxCatcher {
 public:
  ErrorBoxCatcher() {
    EstablecerMostradorErrores([this](const QString& text) { texts_ << text; });
  }
  ~ErrorBoxCatcher() { EstablecerMostradorErrores(nullptr); }
  ErrorBoxCatcher(const ErrorBoxCatcher&) = delete;
  ErrorBoxCatcher& operator=(const ErrorBoxCatcher&) = delete;
  const QStringList& Texts() const { return texts_; }

 private:
  QStringList texts_;
};

// Stands in for the desktop's browser and mail program: records every link handed to it and
// whether `watched` was still visible at that moment.
class LinkCatcher : public QObject {
  Q_OBJECT
 public:
  explicit LinkCatcher(const QWidget* watched) : watched_(watched) {
    for (const char* scheme : {"http", "https", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
  }
  ~LinkCatcher() override {
    for (const char* scheme : {"http", "https", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QList<QUrl> urls;
  QList<bool> watchedVisible;

 public slots:
  void Open(const QUrl& url) {
    urls << url;
    watchedVisible << watched_->isVisible();
  }

 private:
  const QWidget* watched_;
};
