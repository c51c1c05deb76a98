// The main window's preparation and the drag handle, against a window manager that records.
#include "recording_window_manager.h"
#include "test_loop.h"

#include "components/window/window_drag_area.h"
#include "main_window_ops.h"
#include "window_manager/screen_retriever.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using testing_support::runTask;

namespace {

// The ready callback as a plain coroutine function that completes at once. The flag is reached
// through a pointer kept in the frame, so it must outlive the task.
QCoro::Task<void> markReady(bool* ready) {
  *ready = true;
  co_return;
}

// Two displays side by side with the pointer on the second: x 2500 lies between 1920 and 4480. The
// primary display is the other one, so centring on the wrong display gives a different position.
// The right work area is 40 lower than its display, which tells the two heights apart.
class TwoDisplays : public window_manager::ScreenRetriever {
 public:
  std::vector<window_manager::Display> allDisplays() const override { return {left, right}; }
  window_manager::Display primaryDisplay() const override { return left; }
  QPoint cursorScreenPoint() const override { return pointer; }
  window_manager::Display left{"a", "a", {1920, 1080}, QPoint(0, 0), QSize(1920, 1080)};
  window_manager::Display right{"b", "b", {2560, 1440}, QPoint(1920, 0), QSize(2560, 1400)};
  QPoint pointer{2500, 700};
};

class WindowOps : public ::testing::Test {
 protected:
  void SetUp() override {
    wm.setScreenRetriever(&screens);
    setMainWindowManager(&wm);
  }
  void TearDown() override { setMainWindowManager(nullptr); }
  QWidget window;
  RecordingWindowManager wm{&window};
  TwoDisplays screens;
};

TEST_F(WindowOps, PrepareGivesTheStartUpOptionsInOrderThenCallsReady) {
  // A maximized window makes the preparation record unmaximize, a call that is absent when the
  // window starts in its normal state.
  window.setWindowState(Qt::WindowMaximized);
  bool ready = false;
  runTask(prepareMainWindow(std::bind_front(&markReady, &ready)));
  EXPECT_TRUE(ready);
  EXPECT_EQ(wm.calls, QStringList({
                          "waitUntilReadyToShow",
                          "setTitleBarStyle hidden 1",
                          "unmaximize",
                          "setSize 1240x820",
                          "centreOnPointerDisplay",
                          "setMinimumSize 1240x820",
                          "setMaximumSize 1240x820",
                          "setBackgroundColor #00000000",
                          "setSkipTaskbar 0",
                      }));
  // The position checked next works out to (2580, 290): 1920 + 660 across and 580 / 2 down. With
  // the full height of 1440 it would be 310 down, and on the left display 340 across.
  EXPECT_EQ(window.size(), QSize(1240, 820));
  // Centred on the right-hand display, which holds the pointer, within its work area.
  EXPECT_EQ(window.pos(), QPoint(1920 + (2560 - 1240) / 2, (1400 - 820) / 2));
  EXPECT_FALSE(window.isVisible()) << "preparing does not show the window";
}

TEST_F(WindowOps, WithoutAWindowManagerEveryOperationFails) {
  setMainWindowManager(nullptr);
  // The operation is called before this lambda is entered, so its error has to arrive through the
  // task; one thrown by the call itself would escape the try. Only a std::logic_error counts.
  auto failed = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
    try {
      co_await std::move(t);
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(runTask(failed(setHomeWindowSize())));
  EXPECT_TRUE(runTask(failed(setHiddenTitleBar(false))));
  bool ready = false;
  EXPECT_TRUE(runTask(failed(prepareMainWindow(std::bind_front(&markReady, &ready)))));
  EXPECT_FALSE(ready);
}

// Puts two drag areas in one shown window: one wraps a label and a button, the other has no
// content and gets a minimum size to press on. Calls recorded during the set-up are cleared, so a
// test sees only what its own events caused.
class DragArea : public WindowOps {
 protected:
  void SetUp() override {
    WindowOps::SetUp();
    auto* layout = new QVBoxLayout(&window);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    button = new QPushButton("Schedule session");
    innerLayout->addWidget(new QLabel("Upcoming"));
    innerLayout->addWidget(button);
    area = new WindowDragArea(inner);
    layout->addWidget(area);
    empty = new WindowDragArea;
    empty->setMinimumSize(300, 40);
    layout->addWidget(empty);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    wm.calls.clear();
  }
  void pan(QWidget* on, QPoint from, QPoint by) {
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    // Built by hand to carry the left button as held, with no button as its cause, as Qt reports a
    // move during a press.
    QMouseEvent move(QEvent::MouseMove, from + by, on->mapToGlobal(from + by), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(on, &move);
    QTest::mouseRelease(on, Qt::LeftButton, {}, from + by);
  }
  QPushButton* button = nullptr;
  WindowDragArea* area = nullptr;
  WindowDragArea* empty = nullptr;
};

// The drag is measured from the press, so the grabbed point stays under the pointer.
QString dragFrom(QWidget* on, QPoint local) {
  const QPoint p = on->mapToGlobal(local);
  return QStringLiteral("startDraggingFrom %1,%2").arg(p.x()).arg(p.y());
}

TEST_F(DragArea, PanAnywhereStartsOneDragAndAClickDoesNot) {
  pan(empty, {150, 20}, {30, 10});
  EXPECT_EQ(wm.calls, QStringList({dragFrom(empty, {150, 20})})) << "an empty area moves the window";
  wm.calls.clear();
  // Over a child of the area; a refused drag changes nothing and is not reported.
  wm.dragAnswer = false;
  auto* label = area->findChild<QLabel*>();
  pan(label, {5, 5}, {40, 0});
  EXPECT_EQ(wm.calls, QStringList({dragFrom(label, {5, 5})}));
  wm.calls.clear();

  QTest::mouseClick(empty, Qt::LeftButton, {}, {10, 10});
  EXPECT_TRUE(wm.calls.isEmpty()) << "a click without movement does nothing";
  // A travel of 2 in all, against 40 in each pan above.
  pan(empty, {10, 10}, {1, 1});
  EXPECT_TRUE(wm.calls.isEmpty()) << "a jitter below the drag distance is a click";
}

TEST_F(DragArea, AButtonInsideStillGetsItsClick) {
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(wm.calls.isEmpty());
}

TEST_F(DragArea, PressesOutsideTheAreaAreIgnored) {
  // A sibling of both areas in the same window, not a child of either. It is shown explicitly
  // because a child added to a visible window stays hidden until then.
  auto* outside = new QWidget(&window);
  outside->setGeometry(0, 0, 20, 20);
  outside->show();
  pan(outside, {5, 5}, {30, 30});
  EXPECT_TRUE(wm.calls.isEmpty());
}

}  // namespace
