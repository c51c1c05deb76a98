// Application-level answers of the shell.
#pragma once

#include <QApplication>
#include <QObject>

namespace shell {

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(QApplication& app);

  // Closing the last window ends the application.
  static bool shouldTerminateAfterLastWindowClosed() { return true; }
};

}  // namespace shell
