// A window manager that records every request of the program, in order, and then carries it out.
#pragma once

#include "window_manager/window_manager.h"

#include <QStringList>

// Each override writes its entry before calling the base, so an overridden method that the base
// calls in turn is listed after its caller. The two drag methods are the exception: they record
// and answer without reaching the base. A shared `sink` is not owned and must outlive this object.
class RecordingWindowManager : public window_manager::WindowManager {
 public:
  using WindowManager::WindowManager;
  // An entry is the method's name, followed by its arguments where they are recorded; a bool reads
  // as 1 or 0.
  QStringList calls;
  // Where the calls are recorded; the own list unless a test shares one.
  QStringList* sink = &calls;
  // What both drag methods return, so a test can play a drag that was refused.
  bool dragAnswer = true;

  // Not a coroutine itself: the entry is written at the call, even if the returned task is awaited
  // later. The options are passed on but not recorded.
  QCoro::Task<void> waitUntilReadyToShow(std::optional<window_manager::WindowOptions> o) override {
    *sink << "waitUntilReadyToShow";
    return WindowManager::waitUntilReadyToShow(o);
  }
  void show() override {
    *sink << "show";
    WindowManager::show();
  }
  void focus() override {
    *sink << "focus";
    WindowManager::focus();
  }
  void hide() override {
    *sink << "hide";
    WindowManager::hide();
  }
  void close() override {
    *sink << "close";
    WindowManager::close();
  }
  // A size of 1240 by 820 is recorded as "setSize 1240x820".
  void setSize(QSize s) override {
    *sink << QStringLiteral("setSize %1x%2").arg(s.width()).arg(s.height());
    WindowManager::setSize(s);
  }
  void setMinimumSize(QSize s) override {
    *sink << QStringLiteral("setMinimumSize %1x%2").arg(s.width()).arg(s.height());
    WindowManager::setMinimumSize(s);
  }
  void setMaximumSize(QSize s) override {
    *sink << QStringLiteral("setMaximumSize %1x%2").arg(s.width()).arg(s.height());
    WindowManager::setMaximumSize(s);
  }
  void setResizable(bool r) override {
    *sink << QStringLiteral("setResizable %1").arg(r);
    WindowManager::setResizable(r);
  }
  // A hidden title bar without buttons gives "setTitleBarStyle hidden 0"; a style other than
  // hidden reads as "normal".
  void setTitleBarStyle(window_manager::TitleBarStyle s, bool buttons) override {
    *sink << QStringLiteral("setTitleBarStyle %1 %2")
                 .arg(s == window_manager::TitleBarStyle::hidden ? "hidden" : "normal")
                 .arg(buttons);
    WindowManager::setTitleBarStyle(s, buttons);
  }
  // The alpha comes first and is kept: opaque red is recorded as "#ffff0000".
  void setBackgroundColor(QColor c) override {
    *sink << QStringLiteral("setBackgroundColor %1").arg(c.name(QColor::HexArgb));
    WindowManager::setBackgroundColor(c);
  }
  void setSkipTaskbar(bool s) override {
    *sink << QStringLiteral("setSkipTaskbar %1").arg(s);
    WindowManager::setSkipTaskbar(s);
  }
  void centreOnPointerDisplay() override {
    *sink << "centreOnPointerDisplay";
    WindowManager::centreOnPointerDisplay();
  }
  void setFullScreen(bool f) override {
    *sink << QStringLiteral("setFullScreen %1").arg(f);
    WindowManager::setFullScreen(f);
  }
  void unmaximize() override {
    *sink << "unmaximize";
    WindowManager::unmaximize();
  }
  void restore() override {
    *sink << "restore";
    WindowManager::restore();
  }
  bool startDragging() override {
    *sink << "startDragging";
    return dragAnswer;
  }
  bool startDraggingFrom(QPoint pressedAt) override {
    *sink << QStringLiteral("startDraggingFrom %1,%2").arg(pressedAt.x()).arg(pressedAt.y());
    return dragAnswer;
  }
};
