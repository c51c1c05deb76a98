// A window manager that records every request of the program, in order, and then carries it out.
#pragma once

#include "window_manager/window_manager.h"

#include <QStringList>

class RecordingWindowManager : public window_manager::WindowManager {
 public:
  using WindowManager::WindowManager;
  QStringList calls;
  bool dragAnswer = true;

  QCoro::Task<void> waitUntilReadyToShow(std::optional<window_manager::WindowOptions> o) override {
    calls << "waitUntilReadyToShow";
    return WindowManager::waitUntilReadyToShow(o);
  }
  void show() override { calls << "show"; WindowManager::show(); }
  void focus() override { calls << "focus"; WindowManager::focus(); }
  void close() override { calls << "close"; WindowManager::close(); }
  void setSize(QSize s) override {
    calls << QStringLiteral("setSize %1x%2").arg(s.width()).arg(s.height());
    WindowManager::setSize(s);
  }
  void setMinimumSize(QSize s) override {
    calls << QStringLiteral("setMinimumSize %1x%2").arg(s.width()).arg(s.height());
    WindowManager::setMinimumSize(s);
  }
  void setMaximumSize(QSize s) override {
    calls << QStringLiteral("setMaximumSize %1x%2").arg(s.width()).arg(s.height());
    WindowManager::setMaximumSize(s);
  }
  void setResizable(bool r) override {
    calls << QStringLiteral("setResizable %1").arg(r);
    WindowManager::setResizable(r);
  }
  void setTitleBarStyle(window_manager::TitleBarStyle s, bool buttons) override {
    calls << QStringLiteral("setTitleBarStyle %1 %2").arg(s == window_manager::TitleBarStyle::hidden ? "hidden" : "normal").arg(buttons);
    WindowManager::setTitleBarStyle(s, buttons);
  }
  void setBackgroundColor(QColor c) override {
    calls << QStringLiteral("setBackgroundColor %1").arg(c.name(QColor::HexArgb));
    WindowManager::setBackgroundColor(c);
  }
  void setSkipTaskbar(bool s) override {
    calls << QStringLiteral("setSkipTaskbar %1").arg(s);
    WindowManager::setSkipTaskbar(s);
  }
  void centreOnPointerDisplay() override {
    calls << "centreOnPointerDisplay";
    WindowManager::centreOnPointerDisplay();
  }
  void setFullScreen(bool f) override { calls << QStringLiteral("setFullScreen %1").arg(f); WindowManager::setFullScreen(f); }
  void unmaximize() override { calls << "unmaximize"; WindowManager::unmaximize(); }
  void restore() override { calls << "restore"; WindowManager::restore(); }
  bool startDragging() override {
    calls << "startDragging";
    return dragAnswer;
  }
};
