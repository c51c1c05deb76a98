// Where the window lands when it is centred on the display under the pointer, and the plain
// requests that need no display server.
#include "window_manager/package_info.h"
#include "window_manager/screen_retriever.h"
#include "window_manager/window_manager.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>

using window_manager::Display;

namespace {

// Builds a Display from geometry alone. Without visible it has no work area size, and withOrigin
// false leaves the position unset too, so the full size is all that is known.
Display display(QPoint origin, QSize size, std::optional<QSize> visible = std::nullopt, bool withOrigin = true) {
  Display d;
  d.size = size;
  if (withOrigin) d.visiblePosition = origin;
  d.visibleSize = visible;
  return d;
}

TEST(CentredOnPointerDisplay, ChoosesTheDisplayUnderThePointerElseThePrimary) {
  const QSize window(1240, 820);
  // Left: 1920x1080 with a 30 px panel on top; right: 2560x1440 with no work area reported.
  const Display left = display({0, 30}, {1920, 1080}, QSize(1920, 1050));
  const Display right = display({1920, 0}, {2560, 1440});
  const std::vector<Display> both{left, right};
  struct Case {
    const char* what;
    QPoint pointer;
    QPoint expected;
  };
  // On the left the area starts at y 30 and is 1920x1050, so x = (1920 - 1240) / 2 = 340 and y =
  // 30 + (1050 - 820) / 2 = 145. On the right the full size counts: x = 1920 + (2560 - 1240) / 2 =
  // 2580 and y = (1440 - 820) / 2 = 310. Pointers outside both rectangles get the left result
  // because left is passed as the primary.
  const Case cases[] = {
      {"on the left display", {100, 500}, {340, 30 + 115}},
      {"on the right display, full size as area", {3000, 700}, {1920 + 660, 310}},
      {"left edge of the right display belongs to it", {1920, 10}, {1920 + 660, 310}},
      {"right edge of the left display is not in it", {1919, 500}, {340, 145}},
      {"above every display's rectangle: primary", {100, 10}, {340, 145}},
      {"far outside: primary", {-50, -50}, {340, 145}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_manager::centredOnPointerDisplay(window, both, left, c.pointer), c.expected) << c.what;
  }
}

TEST(CentredOnPointerDisplay, DisplayWithoutWorkAreaCentresOnItsFullSizeFromTheOrigin) {
  const Display bare = display({}, {1600, 900}, std::nullopt, false);
  // An unset position counts as 0,0: (1600 - 1240) / 2 = 180 and (900 - 820) / 2 = 40. The same
  // formula gives the larger window (1600 - 1800) / 2 = -100 and (900 - 1000) / 2 = -50.
  EXPECT_EQ(window_manager::centredOnPointerDisplay({1240, 820}, {bare}, bare, {10, 10}), QPoint(180, 40));
  // A window larger than the area goes above and left of the origin rather than being clamped.
  EXPECT_EQ(window_manager::centredOnPointerDisplay({1800, 1000}, {bare}, bare, {10, 10}), QPoint(-100, -50));
}

// Keeps events in arrival order, so back() is the latest one and counts can be compared around a
// call.
class Recorder : public window_manager::WindowListener {
 public:
  void onWindowEvent(window_manager::WindowEvent e) override { events.push_back(e); }
  std::vector<window_manager::WindowEvent> events;
};

TEST(WindowManager, PreventCloseKeepsTheWindowAndTellsListenersDestroyClosesAnyway) {
  QWidget window;
  window_manager::WindowManager wm(&window);
  Recorder recorder;
  wm.addListener(&recorder);
  wm.show();
  wm.setPreventClose(true);
  wm.close();
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(recorder.events.back(), window_manager::WindowEvent::close);
  auto closes = [&] {
    return std::count(recorder.events.begin(), recorder.events.end(), window_manager::WindowEvent::close);
  };
  // Counted just before destroy(), so the comparison holds however many close events came earlier.
  const auto heard = closes();
  wm.destroy();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(wm.isPreventClose()) << "destroy does not change the setting";
  EXPECT_EQ(closes(), heard) << "a destroy is not a close the listeners answer";
  // Shown again, the window is guarded again.
  wm.show();
  wm.close();
  EXPECT_TRUE(window.isVisible());

  // A second window without prevent-close shows that the refusal above comes from the setting and
  // not from close() itself.
  QWidget other;
  window_manager::WindowManager plain(&other);
  plain.show();
  plain.close();
  EXPECT_FALSE(other.isVisible());
}

// The live session's close: the listener saves and then destroys the window. The application
// must then end, although prevent-close is still on when its quit closes the windows.
TEST(WindowManager, ClosingDuringASessionEndsTheApplicationOnceDestroyed) {
  QWidget window;
  window_manager::WindowManager wm(&window);
  struct Destroyer : window_manager::WindowListener {
    window_manager::WindowManager* wm = nullptr;
    int closes = 0;
    void onWindowEvent(window_manager::WindowEvent e) override {
      if (e != window_manager::WindowEvent::close) return;
      ++closes;
      // The destroy waits for the next turn of the event loop, so the window is not taken down
      // while its close event is still being handled. The pointer is captured by value because the
      // lambda runs after this call has returned.
      QTimer::singleShot(0, [m = wm] { m->destroy(); });
    }
  } listener;
  listener.wm = &wm;
  wm.addListener(&listener);
  wm.show();
  wm.setPreventClose(true);
  // Queued so that it happens inside exec(), since a quit requested before the loop runs has no
  // effect. It closes the widget directly, without going through wm.close().
  QTimer::singleShot(0, [&] { window.close(); });
  bool timedOut = false;
  // A watchdog: exit(1) ends a loop that would otherwise hang the test, and the flag tells this
  // ending from a normal quit.
  QTimer::singleShot(5000, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  const int code = QCoreApplication::exec();
  EXPECT_FALSE(timedOut) << "the application kept running with its window destroyed";
  EXPECT_EQ(code, 0);
  // The quit that follows destroy() closes windows again; the listener must not hear that as a
  // second close.
  EXPECT_EQ(listener.closes, 1);
  wm.removeListener(&listener);
}

TEST(WindowManager, DestroyEndsTheApplicationAlsoWhenTheWindowWasHidden) {
  QWidget window;
  window_manager::WindowManager wm(&window);
  wm.show();
  wm.setPreventClose(true);
  // With the window already hidden, destroy() has no visible window to close, yet it still has to
  // end the application.
  wm.hide();
  QTimer::singleShot(0, [&] { wm.destroy(); });
  bool timedOut = false;
  QTimer::singleShot(5000, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(timedOut) << "the application kept running with its window destroyed";
}

TEST(WindowManager, NotResizableHoldsTheSizeTheProgramSets) {
  QWidget window;
  window_manager::WindowManager wm(&window);
  wm.setSize({1240, 820});
  wm.setMinimumSize({800, 600});
  wm.setMaximumSize({1600, 1000});
  // Fixing the size pins minimum and maximum to the current 1240x820, while the limits set above
  // have to be remembered for later.
  wm.setResizable(false);
  EXPECT_EQ(window.minimumSize(), QSize(1240, 820));
  EXPECT_EQ(window.maximumSize(), QSize(1240, 820));
  // The pin moves along with a size set by the program; left at 1240x820, it would make Qt clamp
  // this request.
  wm.setSize({900, 700});
  EXPECT_EQ(window.size(), QSize(900, 700));
  EXPECT_EQ(window.maximumSize(), QSize(900, 700));
  wm.setResizable(true);
  EXPECT_EQ(window.minimumSize(), QSize(800, 600));
  EXPECT_EQ(window.maximumSize(), QSize(1600, 1000));
  // A resizable window is clamped to its limits.
  wm.setSize({2000, 2000});
  EXPECT_EQ(window.size(), QSize(1600, 1000));
}

TEST(WindowManager, OnOneDisplayTheWindowIsCentredWithoutAskingWhereThePointerIs) {
  // Stands in for the display server and counts pointer queries. The counter is mutable because
  // the interface's methods are const, and the point returned lies far outside the one display.
  struct OneDisplay : window_manager::ScreenRetriever {
    std::vector<Display> allDisplays() const override { return {only}; }
    Display primaryDisplay() const override { return only; }
    QPoint cursorScreenPoint() const override {
      ++asked;
      return {5000, 5000};
    }
    Display only{"a", "a", {1440, 900}, QPoint(0, 24), QSize(1440, 876)};
    mutable int asked = 0;
  } screens;
  QWidget window;
  window.resize(1240, 820);
  window_manager::WindowManager wm(&window);
  wm.setScreenRetriever(&screens);
  wm.centreOnPointerDisplay();
  // Works out to (100, 52): the 24 px offset of the work area is added to half of the 56 px left
  // over in height.
  EXPECT_EQ(window.pos(), QPoint((1440 - 1240) / 2, 24 + (876 - 820) / 2));
  EXPECT_EQ(screens.asked, 0) << "the display server was asked where the pointer is";
}

TEST(WindowManager, EveryRequestIsHarmlessOnceTheWindowIsGone) {
  auto* window = new QWidget;
  window_manager::WindowManager wm(window);
  // The widget goes without a call that tells the manager, so window() has to turn null by itself
  // and each request below has to cope with that.
  delete window;
  EXPECT_EQ(wm.window(), nullptr);
  wm.show();
  wm.setSize({10, 10});
  wm.setTitleBarStyle(window_manager::TitleBarStyle::hidden);
  wm.centreOnPointerDisplay();
  EXPECT_FALSE(wm.startDragging());
  EXPECT_FALSE(wm.isVisible());
}

TEST(PackageInfo, ThisBuild) {
  // The expected values are literals, so a change of the build's name or version has to be
  // repeated here.
  const auto info = window_manager::PackageInfo::fromBuild();
  EXPECT_EQ(info.appName, "Vantrelle");
  EXPECT_EQ(info.version, "1.0.45");
  EXPECT_EQ(info.buildNumber, "45");
}

}  // namespace
