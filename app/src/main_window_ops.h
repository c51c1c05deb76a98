// The main window's fixed values and the window-manager requests that carry them: start-up
// prepares the window with them and the heads-up display gives the window back through them.
#pragma once

#include "window_manager/window_manager.h"

#include <QCoro/QCoroTask>
#include <QSize>

#include <functional>

inline constexpr QSize homeWindowSize{1240, 820};

// The window manager of the main window, set once by start-up; null before. Tests may set theirs.
window_manager::WindowManager* mainWindowManager();
void setMainWindowManager(window_manager::WindowManager* manager);

// Each completes when the window manager has applied it; without a window manager each fails
// with std::logic_error.
QCoro::Task<void> setHiddenTitleBar(bool showButtons);
QCoro::Task<void> setHomeWindowSize();
QCoro::Task<void> centreOnPointerDisplay();

// Waits until the window is ready to show, gives it the start-up options (hidden title bar with
// buttons, out of full screen, maximised and minimised, home size, centred on the pointer's
// display, minimum and maximum equal to the home size, transparent, in the taskbar), then runs
// onReady.
QCoro::Task<void> prepareMainWindow(std::function<QCoro::Task<void>()> onReady);
