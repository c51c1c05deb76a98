// The window-manager plug-in. The UI program finds it in the plug-in registry under kPluginName
// and drives the main window through WindowManager; the shell runs hideAtLaunch on every ordering.
//
// Every operation acts at once on the window and does nothing once the window is gone. They are
// virtual so that a test can record the program's requests in order.
#pragma once

#include "engine/plugin_registry.h"
#include "window_manager/window_buttons.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QLoggingCategory>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>
#include <vector>

namespace window_manager {

Q_DECLARE_LOGGING_CATEGORY(lcWindow)

inline constexpr const char* kPluginName = "window_manager";

class ScreenRetriever;

enum class TitleBarStyle { normal, hidden };

enum class WindowEvent {
  close,  // a close request; with prevent-close on, the window stays open
  focus,
  blur,
  show,
  hide,
  resize,
  move,
  minimize,
  maximize,
  unmaximize,
  restore,
  enterFullScreen,
  leaveFullScreen,
};

// Options applied in one go when the window is ready to show; unset fields are left alone.
struct WindowOptions {
  std::optional<QSize> size;
  bool center = false;
  std::optional<QSize> minimumSize;
  std::optional<QSize> maximumSize;
  std::optional<QColor> backgroundColor;
  std::optional<bool> skipTaskbar;
  std::optional<TitleBarStyle> titleBarStyle;
  bool windowButtonVisibility = true;
  std::optional<QString> title;
};

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void onWindowEvent(WindowEvent event) = 0;
};

class WindowManager : public QObject {
  Q_OBJECT
 public:
  explicit WindowManager(QWidget* window, QObject* parent = nullptr);
  ~WindowManager() override;

  // The managed top-level window; null once it is gone, and then every operation does nothing.
  QWidget* window() const { return window_; }

  // Completes once the window has its native window, after one turn of the event loop, with the
  // options applied in the order of their fields.
  virtual QCoro::Task<void> waitUntilReadyToShow(std::optional<WindowOptions> options = std::nullopt);

  virtual void show();
  virtual void hide();
  virtual void focus();
  // Asks the window to close, as its close button would: with prevent-close on, only the
  // listeners hear of it.
  virtual void close();
  // Closes the window whatever prevent-close says, without telling the listeners, and ends the
  // application when closing the last window does (the shell's answer).
  virtual void destroy();
  bool isVisible() const;
  bool isFocused() const;

  virtual void setSize(QSize size);
  QSize size() const;
  virtual void setMinimumSize(QSize size);
  virtual void setMaximumSize(QSize size);
  QSize minimumSize() const;
  QSize maximumSize() const;
  virtual void setPosition(QPoint topLeft);
  QPoint position() const;
  // Position and size of the client area in screen coordinates.
  virtual void setBounds(QRect bounds);
  QRect bounds() const;

  // A window that is not resizable keeps its current size against the user; the program can
  // still size it.
  virtual void setResizable(bool resizable);
  bool isResizable() const { return resizable_; }
  // A window that is not movable refuses startDragging.
  virtual void setMovable(bool movable);
  bool isMovable() const { return movable_; }

  // Hidden: a frameless window; with buttons shown, the program draws close and minimise at the
  // top left, where the title bar's buttons would be. There is never a zoom button.
  virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility = true);
  TitleBarStyle titleBarStyle() const { return titleBarStyle_; }
  bool windowButtonsVisible() const;
  WindowButtons* windowButtons() const { return buttons_; }

  // Kept above other windows (_NET_WM_STATE_ABOVE), as the heads-up overlay must stay over the
  // application the user clicks through to. Changed on the shown window, without recreating it.
  virtual void setAlwaysOnTop(bool onTop);
  bool isAlwaysOnTop() const { return alwaysOnTop_; }

  // On X11 the shadow is the compositor's; the flag is recorded and answered.
  virtual void setHasShadow(bool hasShadow);
  bool hasShadow() const { return hasShadow_; }

  // The taskbar and pager hint (_NET_WM_STATE_SKIP_TASKBAR). Only a change from the state this
  // manager last set is sent, so that repeating the default does not undo a hint set elsewhere.
  virtual void setSkipTaskbar(bool skip);
  bool isSkipTaskbar() const { return skipTaskbar_; }

  // A colour with alpha below 255 leaves the window translucent.
  virtual void setBackgroundColor(QColor color);
  QColor backgroundColor() const { return background_; }

  // Centres the window on the display under the pointer (the primary display when the pointer is
  // on none), position only.
  virtual void centreOnPointerDisplay();
  // Centres the window on the display it is on.
  virtual void center();

  bool isFullScreen() const;
  virtual void setFullScreen(bool fullScreen);
  bool isMaximized() const;
  virtual void unmaximize();
  bool isMinimized() const;
  virtual void minimize();
  virtual void restore();

  virtual void setPreventClose(bool prevent);
  bool isPreventClose() const { return preventClose_; }

  void addListener(WindowListener* listener);
  void removeListener(WindowListener* listener);

  // Hands the window to the window manager's move (_NET_WM_MOVERESIZE): it follows the pointer
  // until the button is released. False when the system refused or the window is not movable.
  virtual bool startDragging();
  // The same move, measured from pressedAt (global, where the button went down) instead of the
  // pointer's latest position, so that a drag begun after a movement threshold keeps the grabbed
  // point under the pointer.
  virtual bool startDraggingFrom(QPoint pressedAt);

  // The hide-at-launch hook, run before the window is ordered on screen. The first call for a
  // window hides it, marks it configured and answers true: that ordering must not put it on
  // screen. Every later call answers false and changes nothing.
  static bool hideAtLaunch(QWidget* window);
  static bool isConfigured(const QWidget* window);

  // Where centreOnPointerDisplay reads the displays; null: the real ones.
  void setScreenRetriever(const ScreenRetriever* screens) { screens_ = screens; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void emitEvent(WindowEvent event);
  void applySizeConstraints();
  void sendSkipTaskbar(bool skip);

  QPointer<QWidget> window_;
  QPointer<WindowButtons> buttons_;
  const ScreenRetriever* screens_ = nullptr;
  std::vector<WindowListener*> listeners_;
  QSize minimum_{0, 0};
  QSize maximum_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  QColor background_{0, 0, 0, 0};
  TitleBarStyle titleBarStyle_ = TitleBarStyle::normal;
  Qt::WindowFlags framedFlags_;
  bool resizable_ = true;
  bool movable_ = true;
  bool hasShadow_ = true;
  bool alwaysOnTop_ = false;
  bool skipTaskbar_ = false;
  bool preventClose_ = false;
  bool destroying_ = false;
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
