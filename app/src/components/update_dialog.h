// The program's own update dialog: required (no way around "Download") or optional.
#pragma once

#include "native/api.h"

#include <QPointer>
#include <QWidget>

class AppDialog;
class DialogRoute;

// Whether "Download" may hand the address to the desktop: an absolute https: address with a host.
bool isOpenableDownloadUrl(const QString& url);

class UpdateDialog : public QWidget {
  Q_OBJECT
 public:
  UpdateDialog(native::UpdateInfo info, DialogRoute& route, QWidget* parent = nullptr);

  AppDialog* card() const { return card_; }
  // "Download": opens the address (https: only), then closes the dialog, required or not.
  void install();

 private:
  QCoro::Task<void> runInstall();
  native::UpdateInfo info_;
  QPointer<DialogRoute> route_;
  AppDialog* card_;
  bool installing_ = false;
};
