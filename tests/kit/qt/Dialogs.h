// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the widget tests: catching the links handed to the desktop. The program's boxes
// and dialogs are answered through app/Cuadros.h.
#pragma once

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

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
