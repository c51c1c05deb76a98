/*
 * Hands Qt the shell's rule for quitting after the last window.
 */
#include "app_delegate.h"

namespace shell {

AppDelegate::AppDelegate(QApplication& app) : QObject(&app) {
  QApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
}

}  // namespace shell
