/*
 * Holds the main window's manager in one process-wide slot and sends every request through a
 * checked lookup of it. The small requests are coroutines, so a missing manager reaches the caller
 * as an exception when the task is awaited.
 */
#include "main_window_ops.h"

#include <QPointer>

#include <stdexcept>

using window_manager::WindowManager;

namespace {
// QPointer turns null when the manager is destroyed, so a stale pointer is not handed out.
QPointer<WindowManager>& slot() {
  static QPointer<WindowManager> manager;
  return manager;
}

WindowManager& manager() {
  WindowManager* wm = slot();
  if (!wm) throw std::logic_error("The window manager is not initialised.");
  return *wm;
}
}  // namespace

WindowManager* mainWindowManager() { return slot(); }

void setMainWindowManager(WindowManager* manager) { slot() = manager; }

QCoro::Task<void> setHiddenTitleBar(bool showButtons) {
  manager().setTitleBarStyle(window_manager::TitleBarStyle::hidden, showButtons);
  co_return;
}

QCoro::Task<void> setHomeWindowSize() {
  manager().setSize(homeWindowSize);
  co_return;
}

QCoro::Task<void> centreOnPointerDisplay() {
  manager().centreOnPointerDisplay();
  co_return;
}

QCoro::Task<void> prepareMainWindow(std::function<QCoro::Task<void>()> onReady) {
  auto ready = manager().waitUntilReadyToShow(std::nullopt);
  co_await std::move(ready);
  co_await setHiddenTitleBar(true);
  // The manager is looked up again after every wait: the window may have gone meanwhile.
  if (manager().isFullScreen()) manager().setFullScreen(false);
  // The window leaves these states before it gets its size and position, which are meant for a
  // normal window.
  if (manager().isMaximized()) manager().unmaximize();
  if (manager().isMinimized()) manager().restore();
  co_await setHomeWindowSize();
  co_await centreOnPointerDisplay();
  // Equal limits pin the window at 1240 by 820.
  manager().setMinimumSize(homeWindowSize);
  manager().setMaximumSize(homeWindowSize);
  manager().setBackgroundColor(QColor(Qt::transparent));
  manager().setSkipTaskbar(false);
  if (onReady) co_await onReady();
}
