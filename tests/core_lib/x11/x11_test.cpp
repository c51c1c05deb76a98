// Input shapes, the taskbar hint, the monitor and the screenshot, on a real X server with a
// window manager. Clicks come from xdotool, as from the user.
#include "bridge/dispatcher.h"
#include "bridge/operations.h"
#include "x11/window_shaper.h"

#include "test_loop.h"
#include "x_display.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using core::x11::WindowShaper;
using testing_support::waitUntil;

namespace {

class ClickCounter : public QWidget {
 public:
  int clicks = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

// A window of another client (no _NET_WM_PID of ours), below the test's window.
class ForeignWindow {
 public:
  ForeignWindow(int x, int y, int w, int h) {
    // A connection of its own makes the X server treat this window as another client's, although
    // it lives in the same process.
    c_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    win_ = xcb_generate_id(c_);
    // xcb reads the values in the order of the mask bits: back pixel, override-redirect, event
    // mask. Override-redirect keeps the window manager from moving or framing the window, so it
    // stays where the clicks are aimed.
    std::uint32_t values[] = {s->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, win_);
    std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c_, win_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    // xcb buffers requests; without the flush the window might not appear before the first click.
    xcb_flush(c_);
  }
  ~ForeignWindow() { xcb_disconnect(c_); }
  int takeClicks() {
    int n = 0;
    // Empties the event queue, so each call reports only the presses since the last one. The mask
    // 0x7f removes the bit that marks events sent by another client.
    while (auto e = xcb_reply::own(xcb_poll_for_event(c_)))
      if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) ++n;
    return n;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t win_;
};

void click(int x, int y) {
  // Waits for xdotool to end, not for the click to be delivered, so callers still have to wait for
  // its effect.
  QProcess::execute("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
}

// Shapes are applied some time after they are asked for; this holds once the applied count has
// caught up with the requested one.
bool shapesSettled() { return WindowShaper::instance().applied() >= WindowShaper::instance().requested(); }

}  // namespace

TEST(CoreX11, ClickThroughPassesClicksOutsideTheHotRectangles) {
  ForeignWindow below(0, 0, 1000, 800);
  ClickCounter hud;
  hud.setWindowFlag(Qt::FramelessWindowHint);
  hud.setGeometry(100, 100, 600, 400);
  hud.show();
  ASSERT_TRUE(waitUntil([&] { return hud.windowHandle() && hud.windowHandle()->isExposed(); }));
  testing_support::spin(200);  // the window manager's placement settles
  ASSERT_TRUE(WindowShaper::instance().available());
  ASSERT_TRUE(waitUntil([&] {
    auto own = WindowShaper::instance().ownWindows();
    return std::find(own.begin(), own.end(), hud.winId()) != own.end();
  }));
  // Read only after the window manager has placed the window, because hot rectangles and clicks
  // both use screen coordinates.
  QPoint origin = hud.mapToGlobal(QPoint(0, 0));

  auto& ops = core::operations();
  ops.setClickThroughMode(true);
  ops.setHotRect(0, origin.x() + 10, origin.y() + 10, 50, 50);
  ops.setHotRect(1, origin.x() + 300, origin.y() + 200, 40, 40);
  ASSERT_TRUE(waitUntil(shapesSettled));
  testing_support::spin(100);

  struct Case {
    QPoint at;
    bool toHud;
  };
  // The points are relative to the window. (30, 30) lies in the first rectangle, 10 to 60 both
  // ways, and (320, 220) in the second, 300 to 340 by 200 to 240; the other two lie in neither and
  // must reach the window below.
  for (const Case& c :
       {Case{{30, 30}, true}, Case{{320, 220}, true}, Case{{200, 150}, false}, Case{{590, 390}, false}}) {
    int before = hud.clicks;
    click(origin.x() + c.at.x(), origin.y() + c.at.y());
    if (c.toHud) {
      EXPECT_TRUE(waitUntil([&] { return hud.clicks > before; }, 2000)) << c.at.x() << "," << c.at.y();
      EXPECT_EQ(below.takeClicks(), 0);
    } else {
      int got = 0;
      // takeClicks forgets what it has returned, so the polls add up their results.
      EXPECT_TRUE(waitUntil([&] { return (got += below.takeClicks()) > 0; }, 2000)) << c.at.x() << "," << c.at.y();
      EXPECT_EQ(hud.clicks, before);
    }
  }

  // Clearing a slot removes its rectangle; turning click-through off gives the whole window back.
  ops.setHotRect(0, 0, 0, 0, 0);
  ASSERT_TRUE(waitUntil(shapesSettled));
  testing_support::spin(50);
  int before = hud.clicks;
  click(origin.x() + 30, origin.y() + 30);
  EXPECT_TRUE(waitUntil([&] { return below.takeClicks() > 0; }, 2000));
  EXPECT_EQ(hud.clicks, before);

  ops.setClickThroughMode(false);
  ASSERT_TRUE(waitUntil(shapesSettled));
  testing_support::spin(50);
  click(origin.x() + 200, origin.y() + 150);
  EXPECT_TRUE(waitUntil([&] { return hud.clicks > before; }, 2000));

  // A re-mapped window gets the shape again.
  ops.setClickThroughMode(true);
  ops.setHotRect(0, origin.x() + 10, origin.y() + 10, 50, 50);
  hud.hide();
  testing_support::spin(100);
  hud.show();
  ASSERT_TRUE(waitUntil([&] { return hud.windowHandle()->isExposed(); }));
  testing_support::spin(300);
  ASSERT_TRUE(waitUntil(shapesSettled));
  // The window manager may place the window elsewhere when it is mapped again, so the origin is
  // read anew.
  origin = hud.mapToGlobal(QPoint(0, 0));
  before = hud.clicks;
  // Drops presses still queued, so that the wait below can only be met by the next click.
  below.takeClicks();
  click(origin.x() + 200, origin.y() + 150);
  EXPECT_TRUE(waitUntil([&] { return below.takeClicks() > 0; }, 2000));
  EXPECT_EQ(hud.clicks, before);
  // The shaper is one instance for the whole process, so the mode is switched off before other
  // tests open windows.
  ops.setClickThroughMode(false);
  ASSERT_TRUE(waitUntil(shapesSettled));
}

TEST(CoreX11, TaskbarHintIsSetAndRememberedForLaterWindows) {
  QWidget first;
  first.setGeometry(50, 50, 200, 100);
  first.show();
  ASSERT_TRUE(waitUntil([&] { return first.windowHandle() && first.windowHandle()->isExposed(); }));
  testing_support::spin(100);
  testing_support::XDisplay x;
  xcb_atom_t skipTaskbar = x.atom("_NET_WM_STATE_SKIP_TASKBAR");
  xcb_atom_t skipPager = x.atom("_NET_WM_STATE_SKIP_PAGER");
  auto has = [&x](xcb_window_t w, xcb_atom_t a) {
    auto state = x.property32(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(state.begin(), state.end(), a) != state.end();
  };

  core::operations().setTaskbarHidden(true);
  EXPECT_TRUE(waitUntil([&] { return has(first.winId(), skipTaskbar) && has(first.winId(), skipPager); }));

  // Created after the hint was switched on, so it can only get the hint if the setting was
  // remembered.
  QWidget later;
  later.setGeometry(300, 50, 200, 100);
  later.show();
  EXPECT_TRUE(waitUntil([&] { return has(later.winId(), skipTaskbar); }));

  core::operations().setTaskbarHidden(false);
  EXPECT_TRUE(waitUntil([&] { return !has(first.winId(), skipTaskbar) && !has(later.winId(), skipTaskbar); }));
}

TEST(CoreX11, ScreenshotIsAJpegOfTheScreen) {
  core::Bytes jpeg = core::operations().captureScreenshot();
  ASSERT_GT(jpeg.size(), 4u);
  // A JPEG stream starts with the bytes FF D8; the size check above makes reading them valid.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  QImage image = QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG");
  ASSERT_FALSE(image.isNull());
  // Qt reports logical sizes, so the ratio turns them into pixels: 1000 by 800 at a ratio of 1.5
  // is a 1500 by 1200 image.
  QSize screen = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
  EXPECT_EQ(image.size(), screen);
}

TEST(CoreX11, MonitorMetricsMatchTheScreenAndTheToolkitScale) {
  core::MonitorMetrics m = core::operations().currentMonitorMetrics();
  QScreen* screen = QGuiApplication::primaryScreen();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.width, screen->geometry().width() * screen->devicePixelRatio());
  EXPECT_EQ(m.height, screen->geometry().height() * screen->devicePixelRatio());
  // 96 dpi stands for a scale of 1, so 144 dpi means 1.5.
  EXPECT_DOUBLE_EQ(m.dpi / 96.0, screen->devicePixelRatio());

  QProcess::execute("sh", {"-c", "echo 'Xft.dpi: 144' | xrdb -merge"});
  // The new value must show at once, so the metrics cannot come from a copy made at the first
  // call.
  EXPECT_EQ(core::operations().currentMonitorMetrics().dpi, 144u);
  // Clears the resource database so that later tests do not see 144 dpi.
  QProcess::execute("xrdb", {"-remove"});
}

TEST(CoreX11, SynchronousWindowCallsNeverFail) {
  std::vector<std::pair<int, std::vector<std::uint8_t>>> calls = {
      {23, {}},  {27, {}},  {32, {}},  {40, {1}},
      {40, {0}}, {42, {1}}, {42, {0}}, {41, {99, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}};
  for (const auto& [id, args] : calls) {
    auto frame = core::bridge::dispatchSync(id, args.data(), args.size());
    // Fatal, since the next check reads the first byte, which must be 0 for each call.
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0], 0) << "call " << id;
  }
}
