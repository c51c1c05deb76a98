/*
 * Controls one top-level widget on X11: visibility, size, title bar, taskbar state, dragging and
 * closing. Requests go out through QWidget and QWindow, or as raw xcb requests for the taskbar
 * state and for a drag from a given point. What happens to the window comes back through
 * eventFilter, which turns Qt events into WindowEvent values for the listeners. Size limits, the
 * resizable flag and the framed window flags are remembered here so that later calls can reapply
 * them. Launch and capture marks are kept as properties on the windows themselves, so the static
 * functions need no manager.
 */
#include "window_manager/window_manager.h"

#include "window_manager/capture_exclusion.h"
#include "window_manager/screen_retriever.h"
#include "window_manager/window_buttons.h"

#include "engine/host_view.h"
#include "engine/task.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace window_manager {

Q_LOGGING_CATEGORY(lcWindow, "vantrelle.window", QtWarningMsg)

namespace {
constexpr const char* kConfiguredProperty = "_vantrelle_launch_configured";
constexpr const char* kCaptureRequestsProperty = "_vantrelle_capture_exclusions";

// Null before the application object exists or when Qt runs on a platform other than X11; callers
// must check.
xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Waits for a server round trip. The 0 argument lets the server create a missing atom, so
// XCB_ATOM_NONE comes back only when the request failed.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  auto r = xcb_reply::own(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}
}  // namespace

WindowManager::WindowManager(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
  if (!window_) return;
  // The maximize hint is taken out of the saved flags, so returning to the normal title bar does
  // not bring that button back.
  framedFlags_ = window_->windowFlags() & ~Qt::WindowMaximizeButtonHint;
  minimum_ = window_->minimumSize();
  maximum_ = window_->maximumSize();
  window_->installEventFilter(this);
}

WindowManager::~WindowManager() {
  if (window_) window_->removeEventFilter(this);
}

// The manager or its window may be destroyed while this is suspended, so self is tested before any
// member is touched. Options left unset change nothing.
QCoro::Task<void> WindowManager::waitUntilReadyToShow(std::optional<WindowOptions> options) {
  QPointer<WindowManager> self(this);
  co_await engine::delay(0);
  if (!self || !window_) co_return;
  // Asking for the id forces the native window into being, so the steps below find a window
  // handle.
  window_->winId();
  if (!options) co_return;
  // The size goes first because center() computes from the current size.
  if (options->size) setSize(*options->size);
  if (options->center) center();
  if (options->minimumSize) setMinimumSize(*options->minimumSize);
  if (options->maximumSize) setMaximumSize(*options->maximumSize);
  if (options->backgroundColor) setBackgroundColor(*options->backgroundColor);
  if (options->skipTaskbar) setSkipTaskbar(*options->skipTaskbar);
  if (options->titleBarStyle) setTitleBarStyle(*options->titleBarStyle, options->windowButtonVisibility);
  if (options->title) window_->setWindowTitle(*options->title);
}

void WindowManager::show() {
  if (!window_) return;
  // Logged before the window is mapped, so a watcher sees the request ahead of any frame.
  qCInfo(lcWindow) << "show";
  window_->show();
  window_->raise();
  if (buttons_) buttons_->raise();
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

// Closes without asking: while destroying_ is set, eventFilter neither tells the listeners nor
// honours preventClose_. close() delivers its event before it returns, so the flag is needed only
// around that call.
void WindowManager::destroy() {
  if (!window_) return;
  qCInfo(lcWindow) << "destroy";
  destroying_ = true;
  window_->close();
  destroying_ = false;
  // The application ends with its one window, as the shell's delegate answers, also when the
  // window was hidden at that moment and so was never counted as the last one closed.
  if (QGuiApplication::quitOnLastWindowClosed()) QCoreApplication::quit();
}

bool WindowManager::isVisible() const { return window_ && window_->isVisible(); }

bool WindowManager::isFocused() const { return window_ && window_->isActiveWindow(); }

void WindowManager::setSize(QSize size) {
  if (!window_) return;
  // A fixed size pins both limits, so they must move first or resize() would be clamped to the old
  // size.
  if (!resizable_) window_->setFixedSize(size);
  window_->resize(size);
}

QSize WindowManager::size() const { return window_ ? window_->size() : QSize(); }

// The limit is kept even while the window is not resizable and takes effect once it is resizable
// again.
void WindowManager::setMinimumSize(QSize size) {
  minimum_ = size;
  applySizeConstraints();
}

void WindowManager::setMaximumSize(QSize size) {
  maximum_ = size;
  applySizeConstraints();
}

QSize WindowManager::minimumSize() const { return minimum_; }
QSize WindowManager::maximumSize() const { return maximum_; }

void WindowManager::setPosition(QPoint topLeft) {
  if (window_) window_->move(topLeft);
}

QPoint WindowManager::position() const { return window_ ? window_->pos() : QPoint(); }

void WindowManager::setBounds(QRect bounds) {
  if (!window_) return;
  // As in setSize, the pinned limits must move before the geometry does.
  if (!resizable_) window_->setFixedSize(bounds.size());
  window_->setGeometry(bounds);
}

QRect WindowManager::bounds() const { return window_ ? window_->geometry() : QRect(); }

void WindowManager::setResizable(bool resizable) {
  resizable_ = resizable;
  applySizeConstraints();
}

// Pinning leaves minimum_ and maximum_ alone. With a minimum of 400x300 and a window at 800x600,
// setResizable(false) fixes 800x600, and setResizable(true) brings the 400x300 minimum back.
void WindowManager::applySizeConstraints() {
  if (!window_) return;
  if (resizable_) {
    window_->setMinimumSize(minimum_);
    window_->setMaximumSize(maximum_);
  } else {
    // Equal minimum and maximum is what X11 window managers read as a fixed size.
    window_->setFixedSize(window_->size());
  }
}

void WindowManager::setMovable(bool movable) { movable_ = movable; }

void WindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) {
  if (!window_) return;
  const Qt::WindowFlags before = window_->windowFlags();
  // Saved only while the style is still normal: once the bar is hidden, the current flags are the
  // frameless ones and would overwrite the flags needed to restore the frame.
  if (titleBarStyle_ == TitleBarStyle::normal) framedFlags_ = before & ~Qt::WindowMaximizeButtonHint;
  titleBarStyle_ = style;
  // Qt drops the frameless hint while any title-bar button hint is set, so a hidden title bar
  // carries none of them.
  const Qt::WindowFlags flags =
      style == TitleBarStyle::hidden ? Qt::WindowFlags(Qt::Window | Qt::FramelessWindowHint) : framedFlags_;
  // Setting flags hides the window and may move it, so this is skipped when nothing changes, and
  // otherwise the geometry and visibility are put back.
  if (flags != before) {
    const bool wasVisible = window_->isVisible();
    const QRect geometry = window_->geometry();
    window_->setWindowFlags(flags);
    window_->setGeometry(geometry);
    // Changing the flags of a shown window unmaps it.
    if (wasVisible) window_->show();
  }
  const bool drawButtons = style == TitleBarStyle::hidden && windowButtonVisibility;
  if (drawButtons && !buttons_) {
    // The buttons are children of the window and can outlive this manager; the guarded pointer
    // turns a late click into nothing.
    QPointer<WindowManager> self(this);
    buttons_ = new WindowButtons(
        window_,
        [self] {
          if (self) self->close();
        },
        [self] {
          if (self) self->minimize();
        });
  }
  // The buttons are created once, then only shown or hidden as the style changes. Raising keeps
  // them above the window's other children.
  if (buttons_) {
    buttons_->setVisible(drawButtons);
    buttons_->raise();
  }
}

// isHidden() looks at the buttons' own setting, so this can be true while the window itself is not
// on screen.
bool WindowManager::windowButtonsVisible() const { return buttons_ && !buttons_->isHidden(); }

void WindowManager::setHasShadow(bool hasShadow) { hasShadow_ = hasShadow; }

void WindowManager::setAlwaysOnTop(bool onTop) {
  alwaysOnTop_ = onTop;
  if (!window_) return;
  // With a native window the hint is set on the QWindow, because QWidget's setter would hide a
  // shown window.
  if (QWindow* handle = window_->windowHandle()) {
    handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
  } else {
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  }
}

// A repeated request returns early, so only a change reaches the server.
void WindowManager::setSkipTaskbar(bool skip) {
  if (skip == skipTaskbar_) return;
  skipTaskbar_ = skip;
  sendSkipTaskbar(skip);
}

// There are two routes: a mapped window sends the window manager a request, while an unmapped one
// has its _NET_WM_STATE property rewritten directly, which the window manager reads when the
// window is mapped.
void WindowManager::sendSkipTaskbar(bool skip) {
  xcb_connection_t* c = x11Connection();
  if (!c || !window_) return;
  const auto id = static_cast<xcb_window_t>(window_->winId());
  const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
  const xcb_atom_t atoms[2] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
  if (window_->isVisible()) {
    // A mapped window's state belongs to the window manager: ask it.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = id;
    ev.type = state;
    // 1 adds the states and 0 removes them; one message carries both atoms. The last value, 1,
    // marks the sender as a normal application.
    ev.data.data32[0] = skip ? 1 : 0;
    ev.data.data32[1] = atoms[0];
    ev.data.data32[2] = atoms[1];
    ev.data.data32[3] = 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Sent to the root window with these masks, because that is where a window manager listens for
    // such requests.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
  } else {
    // The present list is read first, up to 64 atoms, so that replacing the property keeps the
    // other states in it.
    std::vector<xcb_atom_t> current;
    auto r =
        xcb_reply::own(xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (r && r->format == 32) {
      auto* v = static_cast<xcb_atom_t*>(xcb_get_property_value(r.get()));
      // The length is in bytes and an atom takes 4, so 12 bytes give 3 atoms.
      current.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
    }
    // Both atoms are removed before they are added, so a list that already holds them gets no
    // duplicates; when skip is false, removal is all that is needed.
    std::erase_if(current, [&](xcb_atom_t a) { return a == atoms[0] || a == atoms[1]; });
    if (skip) current.insert(current.end(), atoms, atoms + 2);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(current.size()),
                        current.data());
  }
  // xcb only queues requests; without the flush they could wait until something else writes to the
  // connection.
  xcb_flush(c);
}

void WindowManager::setBackgroundColor(QColor color) {
  if (!window_) return;
  background_ = color;
  // Any alpha below 255 turns the background fill off and leaves the palette as it was; the colour
  // is then only kept in background_.
  if (color.alpha() < 255) {
    window_->setAutoFillBackground(false);
  } else {
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, color);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
  }
  window_->update();
}

void WindowManager::centreOnPointerDisplay() {
  if (!window_) return;
  // Built on first use and shared by the managers that have no screens_ of their own.
  static const ScreenRetriever system;
  const ScreenRetriever& screens = screens_ ? *screens_ : system;
  const std::vector<Display> displays = screens.allDisplays();
  // One display holds the window wherever the pointer is, so the display server, which answers
  // slowly while it maps windows, is not asked where the pointer is.
  const QPoint pointer =
      displays.size() == 1 ? displays.front().visiblePosition.value_or(QPoint()) : screens.cursorScreenPoint();
  setPosition(centredOnPointerDisplay(window_->size(), displays, screens.primaryDisplay(), pointer));
}

// Centres in the area left free by panels. For an area of 1920x1040 at (0, 40) and a window of
// 1240x820, x is 680 / 2 = 340 and y is 40 + 220 / 2 = 150. A window larger than the area starts
// above or left of it.
void WindowManager::center() {
  if (!window_) return;
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize s = window_->size();
  setPosition({area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2});
}

bool WindowManager::isFullScreen() const { return window_ && (window_->windowState() & Qt::WindowFullScreen); }

void WindowManager::setFullScreen(bool fullScreen) {
  if (!window_) return;
  // Only the full-screen bit changes, so a maximized window stays marked as maximized underneath.
  window_->setWindowState(window_->windowState().setFlag(Qt::WindowFullScreen, fullScreen));
}

bool WindowManager::isMaximized() const { return window_ && (window_->windowState() & Qt::WindowMaximized); }

void WindowManager::unmaximize() {
  if (window_) window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized);
}

bool WindowManager::isMinimized() const { return window_ && (window_->windowState() & Qt::WindowMinimized); }

void WindowManager::minimize() {
  if (window_) window_->showMinimized();
}

void WindowManager::restore() {
  if (!window_) return;
  // Clearing just this bit lets a window that was maximized before come back maximized.
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  if (window_->isVisible()) window_->raise();
}

void WindowManager::setPreventClose(bool prevent) { preventClose_ = prevent; }

// Null and repeated listeners are ignored, so each one is told once per event. Only the pointer is
// kept: a listener must be removed before it is destroyed.
void WindowManager::addListener(WindowListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void WindowManager::removeListener(WindowListener* listener) { std::erase(listeners_, listener); }

void WindowManager::emitEvent(WindowEvent event) {
  // A listener may remove itself (or another) while being told.
  const std::vector<WindowListener*> snapshot = listeners_;
  for (WindowListener* l : snapshot) {
    // The live list is checked again before each call, so a listener removed earlier in this
    // round, and perhaps deleted, is not called. One added during the round waits for the next
    // event.
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) l->onWindowEvent(event);
  }
}

// False when the window is not movable, has no native window yet, or the platform declines the
// move.
bool WindowManager::startDragging() {
  if (!window_ || !movable_) return false;
  QWindow* handle = window_->windowHandle();
  const bool started = handle && handle->startSystemMove();
  qCInfo(lcWindow) << "drag" << (started ? "started" : "refused");
  return started;
}

// Builds the window manager's move request by hand, so that the drag starts from the given global
// press point and not from wherever the pointer is now. Without a native window or an X11
// connection, or if the point cannot be translated, it falls back to startDragging().
bool WindowManager::startDraggingFrom(QPoint pressedAt) {
  if (!window_ || !movable_) return false;
  QWindow* handle = window_->windowHandle();
  xcb_connection_t* c = x11Connection();
  if (!handle || !c) return startDragging();
  const auto win = static_cast<xcb_window_t>(handle->winId());
  const xcb_atom_t moveResize = internAtom(c, "_NET_WM_MOVERESIZE");
  // The reply also names the root window of the screen this window is on, which the later requests
  // need.
  auto geometry = xcb_reply::own(xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr));
  const xcb_window_t root = geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
  bool supported = false;
  if (root != XCB_WINDOW_NONE && moveResize != XCB_ATOM_NONE) {
    // The window manager lists what it understands in this root property. One that lacks move
    // support would ignore the message, and the caller would be told of a drag that never began.
    const xcb_atom_t supportedAtom = internAtom(c, "_NET_SUPPORTED");
    auto r = xcb_reply::own(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supportedAtom, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (r && r->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
      const auto* end = atoms + xcb_get_property_value_length(r.get()) / 4;
      supported = std::find(atoms, end, moveResize) != end;
    }
  }
  if (!supported) {
    qCInfo(lcWindow) << "drag refused";
    return false;
  }
  // The message carries root coordinates in device pixels.
  const QPointF local = QPointF(handle->mapFromGlobal(pressedAt)) * handle->devicePixelRatio();
  // Turns the point from window to root coordinates. A local point (10, 12) at ratio 2 is (20, 24)
  // in device pixels; with the window's origin at (100, 50) on the root, the result is (120, 74).
  auto t = xcb_reply::own(
      xcb_translate_coordinates_reply(c,
                                      xcb_translate_coordinates(c, win, root, static_cast<int16_t>(qRound(local.x())),
                                                                static_cast<int16_t>(qRound(local.y()))),
                                      nullptr));
  if (!t) return startDragging();
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = win;
  ev.type = moveResize;
  ev.data.data32[0] = static_cast<uint32_t>(t->dst_x);
  ev.data.data32[1] = static_cast<uint32_t>(t->dst_y);
  ev.data.data32[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
  ev.data.data32[3] = XCB_BUTTON_INDEX_1;
  ev.data.data32[4] = 1;  // a normal application
  t.reset();
  // The press gave this client an implicit grab; the window manager needs the pointer.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  qCInfo(lcWindow) << "drag started";
  // True means the request was sent; the window manager gives no answer.
  return true;
}

// Returns true only for a close that is being prevented; all other events go on to the window
// after the listeners hear of them.
bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Close:
      if (destroying_) break;
      // Listeners run before preventClose_ is read, so one that calls setPreventClose() here
      // decides this very close.
      emitEvent(WindowEvent::close);
      if (preventClose_) {
        event->ignore();
        return true;
      }
      break;
    case QEvent::WindowActivate:
      emitEvent(WindowEvent::focus);
      break;
    case QEvent::WindowDeactivate:
      emitEvent(WindowEvent::blur);
      break;
    case QEvent::Show:
      emitEvent(WindowEvent::show);
      break;
    case QEvent::Hide:
      emitEvent(WindowEvent::hide);
      break;
    case QEvent::Resize:
      if (buttons_) buttons_->raise();
      emitEvent(WindowEvent::resize);
      break;
    case QEvent::Move:
      emitEvent(WindowEvent::move);
      break;
    // The event carries the old state, and only bits that differ are reported. Going from
    // maximized to maximized and minimized emits minimize alone, and clearing the minimized bit
    // later emits restore alone. Several bits changing at once give several events.
    case QEvent::WindowStateChange: {
      const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
      const Qt::WindowStates now = window_->windowState();
      auto changed = [&](Qt::WindowState s) { return bool(before & s) != bool(now & s); };
      if (changed(Qt::WindowMinimized))
        emitEvent(now & Qt::WindowMinimized ? WindowEvent::minimize : WindowEvent::restore);
      if (changed(Qt::WindowMaximized))
        emitEvent(now & Qt::WindowMaximized ? WindowEvent::maximize : WindowEvent::unmaximize);
      if (changed(Qt::WindowFullScreen)) {
        emitEvent(now & Qt::WindowFullScreen ? WindowEvent::enterFullScreen : WindowEvent::leaveFullScreen);
      }
      break;
    }
    default:
      break;
  }
  return false;
}

// The mark is a property on the widget, so it lasts as long as the window does.
// MainWindow::setVisible skips mapping the window when this answers true.
bool WindowManager::hideAtLaunch(QWidget* window) {
  if (!window || isConfigured(window)) return false;
  window->setProperty(kConfiguredProperty, true);
  if (window->isVisible()) window->hide();
  qCInfo(lcWindow) << "launch ordering hidden";
  return true;
}

// A window without the property reads as false.
bool WindowManager::isConfigured(const QWidget* window) {
  return window && window->property(kConfiguredProperty).toBool();
}

void WindowManagerPlugin::registerWith(engine::PluginRegistrar& registrar) {
  // With no view the plug-in is still added, around a manager with a null window.
  QWidget* window = registrar.view() ? registrar.view()->window() : nullptr;
  registrar.addPlugin(std::make_unique<WindowManagerPlugin>(window));
}

// The running count lives on the window itself: the first call stores 1, the next 2. MainWindow
// calls this whenever a window of the process gains focus.
void CaptureExclusion::exclude(QWindow* window) {
  if (!window) return;
  const int count = requestCount(window) + 1;
  window->setProperty(kCaptureRequestsProperty, count);
  qCInfo(lcWindow).nospace() << "capture exclusion asked for " << window->objectName() << " (" << count << ")";
}

int CaptureExclusion::requestCount(const QWindow* window) {
  return window ? window->property(kCaptureRequestsProperty).toInt() : 0;
}

}  // namespace window_manager
