// The overlay's geometry and its hot rectangles: the monitor example, the clamps, the 24-slot
// publication with its rounding, ranges and overflow, one pass per frame, and a dispose that
// comes during the attachment.
#include "hud_fixture.h"

#include "components/session/hot_rect_sync.h"
#include "components/session/hud_geometry.h"

using namespace hud_test;

namespace {

// Sets up a geometry without a window or monitor. The work area must be set before the anchor,
// because the clamp reads it. The anchor is the pill's top right corner: for 1432 x 892 it is
// (1432 + 420) / 2 = 926 and (892 - 660) / 2 = 116, which centres the 420 wide pill and the 660
// high panel.
void attach(HudGeometry& g, QSizeF workArea, double scale = 1, QPointF origin = {4, 4}) {
  g.workAreaSize = workArea;
  g.scale = scale;
  g.monitorOrigin = origin;
  g.pillAnchor = g.clampPillAnchor({(workArea.width() + 420) / 2, (workArea.height() - 660) / 2});
}

}  // namespace

TEST(HudGeometryTest, AttachingToAHighDensityMonitorCentresTheShellAndReshapesTheWindowInOrder) {
  Rig rig;
  rig.attach();
  const HudGeometry& g = rig.session->geometry();
  EXPECT_EQ(g.scale, 2);
  EXPECT_EQ(g.monitorOrigin, QPointF(4, 4));
  EXPECT_EQ(g.workAreaSize, QSizeF(1432, 892));
  EXPECT_EQ(g.pillAnchor, QPointF(926, 116));
  // The shell shares its centre line with the pill: 926 - 210 = 716, and 716 - 960 / 2 = 236.
  EXPECT_EQ(g.shellRect(), QRectF(236, 116, 960, 660));
  // The order matters as much as the calls: nothing touches the window before it is ready, and
  // click-through comes last, once size, position and stacking are set.
  const QStringList expected{"wm.waitUntilReadyToShow",
                             "wm.titleBar hidden 0",
                             "wm.movable 0",
                             "wm.shadow 0",
                             "wm.resizable 0",
                             "wm.max 1432x892",
                             "wm.min 1432x892",
                             "wm.bounds 4,4 1432x892",
                             "wm.onTop 1",
                             "native.clickThrough 1"};
  QStringList windowCalls;
  for (const QString& c : rig.log.calls)
    if ((c.startsWith("wm.") && !c.startsWith("wm.preventClose")) || c.startsWith("native.")) windowCalls << c;
  EXPECT_EQ(windowCalls, expected);
}

// Drag moves the anchor and resize changes the panel, each held to its own limits. A negative x in
// a resize widens the panel and a positive y makes it taller.
TEST(HudGeometryTest, DragAndResizeStayInsideTheirClamps) {
  struct Case {
    const char* name;
    QSizeF workArea;
    QPointF drag;
    QPointF resize;
    QPointF anchor;
    QSizeF panel;
  };
  // The anchor's limits follow from the pill's 420 x 46: its right edge cannot go below 420 or
  // past the work area's width, and its top stops at 892 - 46 = 846.
  const Case cases[] = {
      {"far left and up", {1432, 892}, {-5000, -5000}, {0, 0}, {420, 0}, {960, 660}},
      {"far right and down", {1432, 892}, {5000, 5000}, {0, 0}, {1432, 846}, {960, 660}},
      {"resize below the minimum", {1432, 892}, {0, 0}, {900, -900}, {926, 116}, {620, 460}},
      {"resize past the work area", {1432, 892}, {0, 0}, {-5000, 5000}, {926, 116}, {1432, 892}},
      // Narrower and lower than the minimum: the pill stays at its own edge, the panel keeps 620 x 460.
      {"work area narrower than the minimum", {500, 300}, {-100, 100}, {-300, 300}, {420, 100}, {620, 460}},
  };
  for (const Case& c : cases) {
    HudGeometry g;
    // In the 500 x 300 case the anchor starts at (460, 0), since (300 - 660) / 2 is negative and
    // gets clamped. The drag then asks for 360, which is held at 420, and moves y to 100.
    attach(g, c.workArea);
    g.drag(c.drag);
    g.resize(c.resize);
    EXPECT_EQ(g.pillAnchor, c.anchor) << c.name;
    EXPECT_EQ(g.panelSize, c.panel) << c.name;
  }
}

TEST(HudGeometryTest, TheFirstAnchorIsClampedOnAWorkAreaLowerThanThePanel) {
  Rig rig;
  rig.metrics = native::MonitorMetrics{0, 0, 800, 500, 96};  // work area 792 x 492
  rig.attach();
  const QPointF a = rig.session->geometry().pillAnchor;
  EXPECT_GE(a.y(), 0);  // unclamped it would be (492 - 660) / 2 < 0
  EXPECT_EQ(a, QPointF((792 + 420) / 2.0, 0));
}

TEST(HudGeometryTest, CompactKeepsThePillWhereItWasAndResizingKeepsItCentred) {
  HudGeometry g;
  attach(g, {1432, 892});
  // Rebuilt from the anchor, which marks the right end of the pill: 926 - 420 = 506 is its left
  // edge.
  const QRectF pill(g.pillAnchor.x() - 420, g.pillAnchor.y(), 420, 46);
  g.toggleCompact();
  EXPECT_EQ(g.shellRect(), pill);
  g.toggleCompact();
  // The second toggle has brought the full panel back, so this resize acts on the shell and not on
  // the pill.
  g.resize({-100, 0});
  EXPECT_EQ(g.shellRect().center().x(), pill.center().x());
}

// Ordinary boxes go to slots 0 to 15, the answer box to 16 and scroll boxes to 17 to 23. Boxes
// beyond a range are dropped and do not spill into another.
TEST(HotRectsTest, PublicationFillsSlotsInOrderWithRoundingCuttingAndOverflow) {
  HudGeometry g;
  attach(g, {1432, 892}, 1.5, {4.3, 4});
  std::vector<HotBox> boxes;
  boxes.push_back({QRectF(10.1, 20, 100.5, 30.3), HotBoxKind::ordinary});  // rounded
  boxes.push_back({QRectF(1400, 880, 100, 100), HotBoxKind::ordinary});    // cut to 32 x 12
  boxes.push_back({QRectF(2000, 10, 10, 10), HotBoxKind::ordinary});       // wholly outside: skipped
  boxes.push_back({QRectF(0, 0, 0, 10), HotBoxKind::ordinary});            // no size: skipped
  boxes.push_back({QRectF(50, 60, 200, 100), HotBoxKind::answer});
  // Scroll boxes have 7 slots, so the last two of these nine are dropped.
  for (int i = 0; i < 9; ++i) boxes.push_back({QRectF(i, 0, 1, 1), HotBoxKind::scroll});       // 7 fit
  // Two of the 16 ordinary slots are already taken, which leaves 14 for these twenty.
  for (int i = 0; i < 20; ++i) boxes.push_back({QRectF(i, 100, 2, 2), HotBoxKind::ordinary});  // 14 fit
  const auto out = layoutHotRects(g, boxes);
  // x = round((4.3 + 10.1) * 1.5) = round(21.6) = 22; width round(150.75) = 151; height round(45.45) = 45.
  EXPECT_EQ(out[0], (HotRectSlot{22, 36, 151, 45}));
  // Cut to 1432 - 1400 = 32 by 892 - 880 = 12 before scaling, which gives 48 x 18; x is (1400 +
  // 4.3) * 1.5 = 2106.45, rounded to 2106.
  EXPECT_EQ(out[1], (HotRectSlot{2106, 1326, 48, 18}));
  // The two skipped boxes leave no gap: the next usable box takes slot 2.
  EXPECT_EQ(out[2], (HotRectSlot{6, 156, 3, 3}));        // the first of the twenty
  EXPECT_EQ(out[15], (HotRectSlot{6 + 20, 156, 3, 3}));  // the fourteenth (x = 13 + 4.3 = 17.3 * 1.5)
  EXPECT_EQ(out[16], (HotRectSlot{81, 96, 300, 150}));
  EXPECT_EQ(out[17], (HotRectSlot{6, 6, 2, 2}));
  // The seventh scroll box, i = 6: (6 + 4.3) * 1.5 = 15.45, rounded to 15.
  EXPECT_EQ(out[23], (HotRectSlot{15, 6, 2, 2}));
  // Halves round away from zero: 0.5 * 3 = 1.5 -> 2.
  HudGeometry half;
  attach(half, {100, 100}, 3, {0, 0});
  EXPECT_EQ(layoutHotRects(half, {{QRectF(0.5, 0.5, 0.5, 0.5), HotBoxKind::ordinary}})[0], (HotRectSlot{2, 2, 2, 2}));
}

TEST(HotRectsTest, NothingIsPublishedBeforeAttachmentAndEveryPassRewritesAllSlots) {
  Rig rig;
  rig.view->boxes = {{QRectF(10, 10, 20, 20), HotBoxKind::ordinary}, {QRectF(0, 0, 50, 50), HotBoxKind::answer}};
  // Holds the attachment at its first step, so the sync below runs while there is no work area.
  rig.wm->holdReady = true;
  rig.start();
  rig.session->scheduleHotRectSync();
  rig.scheduler->frame();
  EXPECT_TRUE(rig.hotRectCalls.empty());  // work area still 0

  rig.wm->ready->set();
  spin(10);
  // Attaching may schedule further frames; the limit of five keeps the test from looping forever
  // if each pass asks for another.
  for (int i = 0; i < 5 && rig.scheduler->framePending(); ++i) rig.scheduler->frame();
  ASSERT_GE(rig.hotRectCalls.size(), 24u);
  rig.hotRectCalls.clear();
  rig.view->boxes = {{QRectF(10, 10, 20, 20), HotBoxKind::ordinary}};  // the answer box went away
  rig.session->scheduleHotRectSync();
  rig.scheduler->frame();
  ASSERT_EQ(rig.hotRectCalls.size(), 24u);
  for (std::uint32_t i = 0; i < 24; ++i) EXPECT_EQ(rig.hotRectCalls[i].first, i);
  // Origin 4 and scale 2: (4 + 10) * 2 = 28 for the position, 20 * 2 = 40 for the size.
  EXPECT_EQ(rig.hotRectCalls[0].second, (HotRectSlot{28, 28, 40, 40}));
  // The slot of the vanished box is overwritten with an empty one; if it were left out, its old
  // rectangle would stay hot.
  EXPECT_EQ(rig.hotRectCalls[16].second, HotRectSlot{});
}

TEST(HotRectsTest, ManyChangesInOneFrameGiveOnePass) {
  Rig rig;
  rig.attach();
  rig.hotRectCalls.clear();
  for (int i = 0; i < 5; ++i) rig.session->handleDrag({1, 0});
  rig.scheduler->frame();
  EXPECT_EQ(rig.hotRectCalls.size(), 24u);
  // No change came after the first pass, so a second frame must publish nothing.
  rig.scheduler->frame();
  EXPECT_EQ(rig.hotRectCalls.size(), 24u);
}

TEST(HudGeometryTest, DisposeDuringAttachmentNeverTurnsClickThroughOn) {
  // Before the window is ready: the attachment stops there.
  {
    Rig rig;
    rig.wm->holdReady = true;
    rig.start();
    // The attachment is still waiting for the window here and must notice the dispose when it
    // resumes.
    rig.session->dispose();
    rig.wm->ready->set();
    spin(10);
    EXPECT_EQ(rig.log.count("wm.bounds"), 0);
    EXPECT_EQ(rig.log.calls.filter("native.clickThrough 1").size(), 0);
  }
  // The geometry disposed while the window steps run: they finish, click-through stays off.
  {
    auto g = std::make_shared<HudGeometry>();
    CallLog log;
    QWidget window;
    FakeWindowManager wm(&window, &log);
    HudNative native;
    // Reading the metrics is the hook for the dispose: it happens inside the attachment, after the
    // wait for the window and before the bounds are set.
    native.currentMonitorMetrics = [g] {
      g->dispose();
      return native::MonitorMetrics{0, 0, 1920, 1080, 96};
    };
    native.setClickThroughMode = [&log](bool on) { log.add(QStringLiteral("native.clickThrough %1").arg(on)); };
    runTask(HudGeometry::attachToMonitor(g, &wm, native, {}));
    EXPECT_EQ(log.count("wm.bounds"), 1);
    EXPECT_EQ(log.count("native.clickThrough"), 0);
  }
}
