/*
 * Shows, hides, focuses and closes one top-level window, and keeps the launch and capture marks as
 * properties on the windows. A null window makes each operation do nothing. hideAtLaunch must run
 * before a window is first shown, and its mark makes later calls leave the window alone.
 */
#include "window_manager/window_manager.h"

#include "window_manager/capture_exclusion.h"

#include "engine/host_view.h"

#include <QVariant>

namespace window_manager {

Q_LOGGING_CATEGORY(lcWindow, "vantrelle.window", QtWarningMsg)

namespace {
constexpr const char* kConfiguredProperty = "_vantrelle_launch_configured";
constexpr const char* kCaptureRequestsProperty = "_vantrelle_capture_exclusions";
}  // namespace

WindowManager::WindowManager(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

void WindowManager::show() {
  if (!window_) return;
  // Logged before the window is mapped, so a watcher sees the request ahead of any frame.
  qCInfo(lcWindow) << "show";
  window_->show();
  window_->raise();
}

void WindowManager::hide() {
  if (!window_) return;
  qCInfo(lcWindow) << "hide";
  window_->hide();
}

void WindowManager::focus() {
  if (!window_) return;
  window_->raise();
  window_->activateWindow();
}

void WindowManager::close() {
  if (!window_) return;
  qCInfo(lcWindow) << "close";
  window_->close();
}

bool WindowManager::isVisible() const { return window_ && window_->isVisible(); }

bool WindowManager::hideAtLaunch(QWidget* window) {
  // A window already marked is left as it is, so only its first ordering is held back.
  if (!window || isConfigured(window)) return false;
  window->setProperty(kConfiguredProperty, true);
  if (window->isVisible()) window->hide();
  qCInfo(lcWindow) << "launch ordering hidden";
  return true;
}

bool WindowManager::isConfigured(const QWidget* window) {
  // A property that was never set reads as false.
  return window && window->property(kConfiguredProperty).toBool();
}

void WindowManagerPlugin::registerWith(engine::PluginRegistrar& registrar) {
  // A registrar without a view gives a null window, which the manager accepts.
  QWidget* window = registrar.view() ? registrar.view()->window() : nullptr;
  registrar.addPlugin(std::make_unique<WindowManagerPlugin>(window));
}

void CaptureExclusion::exclude(QWindow* window) {
  if (!window) return;
  // An unset count reads as 0, so the first request stores 1.
  const int count = requestCount(window) + 1;
  window->setProperty(kCaptureRequestsProperty, count);
  qCInfo(lcWindow).nospace() << "capture exclusion asked for " << window->objectName() << " (" << count << ")";
}

int CaptureExclusion::requestCount(const QWindow* window) {
  return window ? window->property(kCaptureRequestsProperty).toInt() : 0;
}

}  // namespace window_manager
