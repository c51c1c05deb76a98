// The window-manager plug-in. The UI program finds it in the plug-in registry under kPluginName
// and drives the main window through WindowManager; the shell runs hideAtLaunch on every ordering.
#pragma once

#include "engine/plugin_registry.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace window_manager {

Q_DECLARE_LOGGING_CATEGORY(lcWindow)

inline constexpr const char* kPluginName = "window_manager";

class WindowManager : public QObject {
  Q_OBJECT
 public:
  explicit WindowManager(QWidget* window, QObject* parent = nullptr);

  // The managed top-level window; null once it is gone, and then every operation does nothing.
  QWidget* window() const { return window_; }

  void show();
  void hide();
  void focus();
  // Asks the window to close, as its close button would.
  void close();
  bool isVisible() const;

  // The hide-at-launch hook, run before the window is ordered on screen. The first call for a
  // window hides it, marks it configured and answers true: that ordering must not put it on
  // screen. Every later call answers false and changes nothing.
  static bool hideAtLaunch(QWidget* window);
  static bool isConfigured(const QWidget* window);

 private:
  QPointer<QWidget> window_;
};

class WindowManagerPlugin : public engine::Plugin {
 public:
  explicit WindowManagerPlugin(QWidget* window) : manager_(window) {}
  WindowManager& manager() { return manager_; }

  // Registers the plug-in for the registrar's host view's top-level window.
  static void registerWith(engine::PluginRegistrar& registrar);

 private:
  WindowManager manager_;
};

}  // namespace window_manager
