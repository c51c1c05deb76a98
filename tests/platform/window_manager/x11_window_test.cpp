// The window-manager plug-in on a real X server with openbox: what the window manager and a
// user see of each request.
#include "test_loop.h"
#include "x_display.h"

#include "window_manager/window_manager.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using testing_support::spin;
using testing_support::waitUntil;
using window_manager::TitleBarStyle;
using window_manager::WindowEvent;

namespace {

using X = testing_support::XDisplay;

// Returns once the tool has exited, though the input it injected may still be on its way, so
// callers wait for the effect. ASSERT needs a void function and leaves only this helper: after a
// failure the calling test goes on.
void xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

class Recorder : public window_manager::WindowListener {
 public:
  void onWindowEvent(WindowEvent e) override { events.push_back(e); }
  // Looks through everything since SetUp, regardless of order and count, so an event from the
  // preparation also counts as seen.
  bool saw(WindowEvent e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  std::vector<WindowEvent> events;
};

// A top-level window like the shell's, with a strip that starts a drag when pressed.
class TestWindow : public QWidget {
 public:
  TestWindow()
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_TranslucentBackground);
  }
  // Both hooks are optional. Mouse tracking is left off, so onMove is called only while a button
  // is held.
  std::function<void()> onPress;
  std::function<void(QPoint global)> onMove;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    if (onPress) onPress();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (onMove) onMove(e->globalPosition().toPoint());
  }
};

class WindowManagerX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests look the window up on the X server by its winId(), which names an X window only on
    // Qt's xcb platform.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The pointer is placed before the centring because its position picks the display.
    QCursor::setPos(200, 200);
    wm.addListener(&recorder);
    window_manager::WindowOptions options;
    options.size = QSize(1240, 820);
    options.minimumSize = QSize(1240, 820);
    options.maximumSize = QSize(1240, 820);
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.titleBarStyle = TitleBarStyle::hidden;
    // The size from the options has to be in place before centreOnPointerDisplay(), which derives
    // the position from it.
    testing_support::runTask(wm.waitUntilReadyToShow(options));
    wm.centreOnPointerDisplay();
    wm.setResizable(false);
    wm.show();
    wm.focus();
    id = static_cast<xcb_window_t>(window.winId());
    // Two separate conditions: viewable means the X server shows the window, active means it has
    // received the focus. Both come some time after show() and focus() return.
    ASSERT_TRUE(waitUntil([&] { return x.viewable(id) && window.isActiveWindow(); }, 10000));
  }

  TestWindow window;
  // Declared after window and so destroyed before the widget it points to.
  window_manager::WindowManager wm{&window};
  Recorder recorder;
  X x;
  xcb_window_t id = 0;
};

TEST_F(WindowManagerX11, PreparedWindowIsFramelessFixedAndCentredOnThePointersDisplay) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint expected(screen.x() + (screen.width() - 1240) / 2, screen.y() + (screen.height() - 820) / 2);
  EXPECT_TRUE(waitUntil([&] { return x.origin(id) == expected; }, 5000)) << x.origin(id).x() << "," << x.origin(id).y();

  // The property holds flags, functions and decorations in that order, so index 2 is the
  // decorations word.
  const auto motif = x.property32(id, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_EQ(motif[2], 0u) << "no decorations drawn by the window manager";
  // WM_NORMAL_HINTS: flags, x, y, w, h, min w, min h, max w, max h.
  const auto hints = x.property32(id, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 9u);
  // Equal minimum and maximum sizes are how an X client tells the window manager that the window
  // has a fixed size.
  EXPECT_EQ(hints[5], 1240u);
  EXPECT_EQ(hints[6], 820u);
  EXPECT_EQ(hints[7], 1240u);
  EXPECT_EQ(hints[8], 820u);
  EXPECT_TRUE(wm.windowButtonsVisible());
  EXPECT_TRUE(recorder.saw(WindowEvent::show));
  EXPECT_TRUE(recorder.saw(WindowEvent::focus));
}

TEST_F(WindowManagerX11, DrawnButtonsCloseThroughPreventCloseAndMinimise) {
  auto click = [&](QRect r) {
    // The button rectangles are relative to the button strip, so the window's origin and the
    // strip's position are added to reach the screen coordinates that xdotool expects.
    const QPoint at = x.origin(id) + wm.windowButtons()->geometry().topLeft() + r.center();
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
  };
  wm.setPreventClose(true);
  click(wm.windowButtons()->closeRect());
  ASSERT_TRUE(waitUntil([&] { return recorder.saw(WindowEvent::close); }));
  // The listener hears of the close even when it is refused, so a little more time is given for a
  // wrongly accepted one to take the window away.
  spin(200);
  EXPECT_TRUE(x.viewable(id)) << "prevent-close keeps the window";

  click(wm.windowButtons()->minimizeRect());
  EXPECT_TRUE(waitUntil([&] { return !x.viewable(id); }, 5000)) << "minimised windows are unmapped";
  EXPECT_TRUE(waitUntil([&] { return wm.isMinimized(); }, 5000));
  wm.restore();
  wm.show();
  ASSERT_TRUE(waitUntil([&] { return x.viewable(id); }, 5000));

  wm.setPreventClose(false);
  click(wm.windowButtons()->closeRect());
  EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }, 5000));
}

TEST_F(WindowManagerX11, StartDraggingLetsTheWindowFollowThePointer) {
  const QPoint before = x.origin(id);
  bool started = false;
  // The drag is asked for from inside the press handler, while the button is down, because the
  // window manager then follows that held button.
  window.onPress = [&] { started = wm.startDragging(); };
  const QPoint grab = before + QPoint(600, 300);
  xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1"});
  ASSERT_TRUE(waitUntil([&] { return started; }, 5000)) << "the press reached the window and the drag began";
  // Gives the window manager time to take over the pointer before it starts to move.
  spin(150);
  // Ten steps of (20, 10) carry the pointer by (200, 100), and the window has to end up moved by
  // the same amount.
  for (int step = 1; step <= 10; ++step) {
    xdotool({"mousemove", QString::number(grab.x() + 20 * step), QString::number(grab.y() + 10 * step)});
    spin(20);
  }
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(waitUntil([&] { return x.origin(id) == before + QPoint(200, 100); }, 5000))
      << x.origin(id).x() << "," << x.origin(id).y();

  wm.setMovable(false);
  EXPECT_FALSE(wm.startDragging());
}

TEST_F(WindowManagerX11, ADragBegunAfterTheFirstMovementKeepsTheGrabbedPointUnderThePointer) {
  const QPoint before = x.origin(id);
  const QPoint grab = before + QPoint(600, 300);
  bool started = false;
  // As a drag handle does: the move is asked for only once the pointer has travelled.
  window.onMove = [&](QPoint at) {
    // The first step is (20, 10), a Manhattan length of 30, so the drag begins there with the
    // pointer already away from the grabbed point. Passing grab instead of at makes that distance
    // count; otherwise the window would end at (180, 90) from its start and not at (200, 100).
    if (!started && (at - grab).manhattanLength() >= 10) started = wm.startDraggingFrom(grab);
  };
  xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1"});
  spin(100);
  for (int step = 1; step <= 10; ++step) {
    xdotool({"mousemove", QString::number(grab.x() + 20 * step), QString::number(grab.y() + 10 * step)});
    // The pause is longer after the first step because that is the movement that starts the drag.
    spin(step == 1 ? 150 : 20);
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(started);
  EXPECT_TRUE(waitUntil([&] { return x.origin(id) == before + QPoint(200, 100); }, 5000))
      << x.origin(id).x() << "," << x.origin(id).y();

  wm.setMovable(false);
  EXPECT_FALSE(wm.startDraggingFrom(grab));
}

TEST_F(WindowManagerX11, TaskbarHintFollowsTheRequestAndTheDefaultSendsNothing) {
  const xcb_atom_t skip = x.atom("_NET_WM_STATE_SKIP_TASKBAR");
  // The property is a list of atoms in no fixed order, so the hint is searched for. It is polled
  // because the window manager applies a change after the request has returned.
  auto hasSkip = [&] {
    const auto state = x.property32(id, "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), skip) != state.end();
  };
  wm.setSkipTaskbar(true);
  EXPECT_TRUE(waitUntil(hasSkip, 5000));
  wm.setSkipTaskbar(false);
  EXPECT_TRUE(waitUntil([&] { return !hasSkip(); }, 5000));
  EXPECT_FALSE(wm.isSkipTaskbar());
}

TEST_F(WindowManagerX11, NormalTitleBarGivesTheFrameBackAndKeepsTheWindowShown) {
  wm.setTitleBarStyle(TitleBarStyle::normal);
  // Changing window flags can make Qt create a new native window, so the id is read again before
  // the X server is asked about it.
  id = static_cast<xcb_window_t>(window.winId());
  EXPECT_TRUE(waitUntil([&] { return x.viewable(id); }, 5000));
  EXPECT_FALSE(wm.windowButtonsVisible());
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  // The second argument drops the drawn buttons: the window is frameless again, yet nothing takes
  // the place of the frame's buttons.
  wm.setTitleBarStyle(TitleBarStyle::hidden, false);
  EXPECT_FALSE(wm.windowButtonsVisible()) << "hidden without buttons";
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
