// The diagram panel: sizes and places from its rules, refitting, moving and resizing within the
// work area, taps mapped back through the view transform and the fit, the header and the body.
#include "components/session/diagram_header_button.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_viewer.h"
#include "components/ui/text_view.h"

#include "diagram_fixture.h"

#include <QApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using diagram_view_test::layoutOf;
using diagram_view_test::node;

// A controller whose parser answers the layouts registered under a source, else refuses.
struct Diagrams {
  std::map<QString, native::DiagramLayout> bySource;
  DiagramController controller{[this](const QString& s) {
    auto it = bySource.find(s);
    // The throw is the way to a failed diagram: a source that was never registered, such as "a -=>
    // b", ends here, and the failure test below reads this message back from the panel.
    if (it == bySource.end()) throw native::CoreException(QStringLiteral("line 1: unknown arrow"));
    return it->second;
  }};
  QString add(double w, double h, std::vector<native::DiagramNode> nodes = {},
              std::vector<native::DiagramEdge> edges = {}, native::DiagramKind kind = native::DiagramKind::flowchart) {
    // The count of entries is read before the insertion, so two calls with the same size still
    // give two sources: "graph 400x300 #0" and later "graph 400x300 #2". Without it the second
    // call would overwrite the first layout under the same key.
    const QString key = QStringLiteral("graph %1x%2 #%3").arg(w).arg(h).arg(bySource.size());
    bySource[key] = layoutOf(std::move(nodes), std::move(edges), w, h, kind);
    return key;
  }
};

// The panel gets no parent, so the returned pointer owns it. It holds only a pointer to the
// controller, so the Diagrams must be declared before the panel in each test and outlive it.
std::unique_ptr<DiagramPanel> open(DiagramController& c, QSizeF area, std::function<void()> onRedraw = {},
                                   std::function<void()> onGeometry = {}) {
  DiagramPanel::Options o;
  o.controller = &c;
  o.areaSize = area;
  o.onRedraw = std::move(onRedraw);
  o.onGeometryChanged = std::move(onGeometry);
  return std::make_unique<DiagramPanel>(o);
}

// The tolerance lets expected values be written rounded, such as 344.333 for a height of 344.3333,
// while a shift of a tenth of a pixel still fails.
void expectRect(const QRectF& got, QRectF want) {
  EXPECT_NEAR(got.x(), want.x(), 0.05);
  EXPECT_NEAR(got.y(), want.y(), 0.05);
  EXPECT_NEAR(got.width(), want.width(), 0.05);
  EXPECT_NEAR(got.height(), want.height(), 0.05);
}

// The expected numbers follow from a default of 880 × 560, a minimum of 360 × 280 and shares of
// 72% of the width and 90% of the height. The left edge starts at 6% of the width and the default
// height is centred: in 1000 × 700 that is x 60, width 720 and y (700 - 560) / 2 = 70.
TEST(DiagramPanelGeometry, OpeningAndFittingFromTheRules) {
  struct Case {
    const char* name;
    QSizeF area;
    std::optional<QSizeF> layout;  // none: opened without a diagram
    QRectF want;
  };
  // A fit scales the layout by at most 1.6 and adds 20 to the width and 59 to the height: 400 ×
  // 300 gives 660 × 539. For 3000 × 400 the width stops at 1440, so the scale is 1420 / 3000 and
  // the height about 248, which the minimum raises to 280. In the last case y would start at 720,
  // but a height of 1800 in 2000 leaves only 200.
  const Case cases[] = {
      {"default in 1000 × 700", {1000, 700}, std::nullopt, {60, 70, 720, 560}},
      {"a narrow area keeps the minimum width", {480, 600}, std::nullopt, {28.8, 20, 360, 560}},
      {"a low area bounds the default height by the whole area", {1600, 400}, std::nullopt, {96, 0, 880, 400}},
      {"400 × 300 in 2000 × 1000: the largest scale", {2000, 1000}, QSizeF(400, 300), {120, 220, 660, 539}},
      {"3000 × 400 in 2000 × 1000: width share, minimum height",
       {2000, 1000},
       QSizeF(3000, 400),
       {120, 220, 1440, 280}},
      {"0 × 0: infinite ratios, the minimum size", {2000, 1000}, QSizeF(0, 0), {120, 220, 360, 280}},
      {"0 wide: the height decides", {2000, 1000}, QSizeF(0, 300), {120, 220, 360, 539}},
      {"a fit pulls the panel back inside", {1000, 2000}, QSizeF(100, 2000), {60, 200, 360, 1800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagrams d;
    // The source is shown before the panel exists, so the panel has to fit a diagram it finds at
    // construction and not only one announced later.
    if (c.layout) d.controller.showSource(d.add(c.layout->width(), c.layout->height()));
    auto panel = open(d.controller, c.area);
    expectRect(panel->boxRect(), c.want);
    EXPECT_EQ(panel->box()->objectName(), QStringLiteral("diagramWindow"));
  }
}

// Unlike the cases without a shell, the place here comes from the free strips left and right of
// the shell, and the height is centred on the shell: 170 + (660 - 560) / 2 = 220.
TEST(DiagramPanelGeometry, OpensBesideTheShellWhereTheAreaHasRoomElseAtTheRoomierEdge) {
  struct Case {
    const char* name;
    QSizeF area;
    QRectF shell;
    QPointF want;
  };
  // A strip loses 12 on the side of the shell. In the first case the shell ends at 1980, so the
  // strip runs from 1992 to 3000 and the 880 wide box starts at 1992 + (1008 - 880) / 2 = 2056. In
  // the third case both strips are 236 wide, too narrow for the box, and the tie goes to the right
  // edge: 1432 - 880 = 552.
  const Case cases[] = {
      {"room on both sides: the right one, centred in it", {3000, 1000}, {1020, 170, 960, 660}, {2056, 220}},
      {"room on the left only", {2000, 1000}, {1000, 170, 960, 660}, {54, 220}},
      {"no room (1440 × 900): against the right edge", {1432, 892}, {236, 116, 960, 660}, {552, 166}},
      {"no room, shell moved right: against the left edge", {1432, 892}, {460, 116, 960, 660}, {0, 166}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagrams d;
    DiagramPanel::Options o;
    o.controller = &d.controller;
    o.areaSize = c.area;
    o.shell = c.shell;
    DiagramPanel panel(o);
    // The comparison is exact, which works because these sums give whole numbers.
    EXPECT_EQ(panel.boxRect().topLeft(), c.want);
  }
  // A first diagram that arrives after the opening keeps the box beside the shell; after a move the
  // box stays where the user put it.
  Diagrams d;
  DiagramPanel::Options o;
  o.controller = &d.controller;
  o.areaSize = {3000, 1000};
  o.shell = {1020, 170, 960, 660};
  DiagramPanel panel(o);
  // The smaller box is centred again in the strip and on the shell: x is 1992 + (1008 - 660) / 2 =
  // 2166 and y is 170 + (660 - 539) / 2 = 230.5.
  d.controller.showSource(d.add(400, 300));
  expectRect(panel.boxRect(), {2166, 230.5, 660, 539});
  panel.moveBy({-100, 0});
  d.controller.showSource(d.add(3000, 400));
  // The move left the box at 2066. The new width is 72% of 3000 = 2160, so x is pulled back to
  // 3000 - 2160 = 840. The unchanged y of 230.5 shows that the box was not centred on the shell
  // again, which would give about 327.8.
  expectRect(panel.boxRect(), {840, 230.5, 2160, 344.333});
}

// The steps build on each other: each expected rectangle starts from the place and size the step
// before left, so a step put in between changes all that follow.
TEST(DiagramPanelGeometry, NewLayoutsRefitUnlessTheUserResized) {
  Diagrams d;
  auto panel = open(d.controller, {2000, 1000});
  expectRect(panel->boxRect(), {120, 220, 880, 560});
  d.controller.showSource(d.add(400, 300));
  expectRect(panel->boxRect(), {120, 220, 660, 539});
  // Only moved: refitted, and pulled back inside the area.
  panel->moveBy({1000, 500});
  // Only the y stops at the edge: 220 + 500 = 720 is cut to 1000 - 539 = 461, while x reaches 120
  // + 1000 = 1120 with room to spare.
  expectRect(panel->boxRect(), {1120, 461, 660, 539});
  d.controller.showSource(d.add(3000, 400));
  // The wider box no longer fits at 1120, so x goes back to 2000 - 1440 = 560. The lower height
  // fits at 461, so y stays.
  expectRect(panel->boxRect(), {560, 461, 1440, 280});
  // The same layout object again (a reopen) fits nothing anew.
  const DiagramLayoutPtr fitted = panel->fittedLayout();
  d.controller.close();
  d.controller.reopen();
  EXPECT_EQ(panel->fittedLayout(), fitted);
  // Resized: the user's size stays for every later diagram, even the same source laid out again.
  panel->resizeBy({-100, 50});
  expectRect(panel->boxRect(), {560, 461, 1340, 330});
  EXPECT_TRUE(panel->userResized());
  d.controller.showSource(d.add(400, 300));
  expectRect(panel->boxRect(), {560, 461, 1340, 330});
  // The panel takes note of the new layout even though the box kept its size, so fittedLayout()
  // follows the diagram and not the last change of size.
  EXPECT_NE(panel->fittedLayout(), fitted);
}

TEST(DiagramPanelGeometry, MovesAndResizesStopAtTheEdges) {
  Diagrams d;
  int geometryCalls = 0;
  auto panel = open(d.controller, {1000, 700}, {}, [&] { ++geometryCalls; });
  panel->moveBy({-500, -500});
  expectRect(panel->boxRect(), {0, 0, 720, 560});
  // The far limit is the area less the size of the box: 1000 - 720 = 280 and 700 - 560 = 140.
  panel->moveBy({5000, 5000});
  expectRect(panel->boxRect(), {280, 140, 720, 560});
  // Beyond the right and bottom edges: stopped there; the user may pass the share of the area.
  panel->moveBy({-280, -140});
  panel->resizeBy({900, 900});
  expectRect(panel->boxRect(), {0, 0, 1000, 700});
  // Never below the minimum, which wins over the edge.
  panel->resizeBy({-5000, -5000});
  expectRect(panel->boxRect(), {0, 0, 360, 280});
  panel->moveBy({900, 600});
  panel->resizeBy({10, 10});
  // The move stopped at 1000 - 360 = 640 and 700 - 280 = 420, where the box touches both edges, so
  // growing by 10 changes nothing.
  expectRect(panel->boxRect(), {640, 420, 360, 280});
  // Four moves and three resizes. The last resize left the box as it was and still counts, while
  // the opening does not.
  EXPECT_EQ(geometryCalls, 7);
}

TEST(DiagramPanelGeometry, PansOnTheHeaderAndTheGripMoveAndResize) {
  Diagrams d;
  QWidget host;
  host.resize(1000, 700);
  DiagramPanel::Options o;
  o.controller = &d.controller;
  o.areaSize = {1000, 700};
  // The host owns the panel and deletes it. As the Diagrams is declared before the host, the
  // controller is still alive when that happens.
  auto* panel = new DiagramPanel(o, &host);
  host.show();
  QWidget* box = panel->box();
  QTest::mousePress(box, Qt::LeftButton, {}, QPoint(200, 20));
  // The event is built by hand so that it names the left button as held during the move. The
  // pointer goes from (200, 20) to (230, 10), so the box goes from (60, 70) to (90, 60), and the
  // release adds nothing more.
  QMouseEvent move(QEvent::MouseMove, QPointF(230, 10), box->mapToGlobal(QPointF(230, 10)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(230, 10));
  expectRect(panel->boxRect(), {90, 60, 720, 560});
  QWidget* grip = nullptr;
  // The grip is found by its place, the 18 × 18 square in the bottom right corner of the 720 × 560
  // box, so this search has to run while the box still has that size.
  for (QWidget* w : box->findChildren<QWidget*>())
    if (w->geometry() == QRect(720 - 18, 560 - 18, 18, 18)) grip = w;
  ASSERT_TRUE(grip);
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(9, 9));
  // From (9, 9) to (-91, 49) is 100 to the left and 40 down: 720 × 560 becomes 620 × 600 with the
  // top left corner unmoved.
  QMouseEvent drag(QEvent::MouseMove, QPointF(-91, 49), grip->mapToGlobal(QPointF(-91, 49)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grip, &drag);
  expectRect(panel->boxRect(), {90, 60, 620, 600});
  EXPECT_TRUE(panel->userResized());
}

// Two overlapping boxes: 1 is drawn over 0 where they meet.
native::DiagramLayout overlapping() {
  return layoutOf({node(0, 0, 100, 60, QStringLiteral("Gateway")), node(60, 30, 100, 60, QStringLiteral("Cache")),
                   node(200, 0, 40, 40, QStringLiteral("Queue"))},
                  {diagram_view_test::edge(0, 1), diagram_view_test::edge(2, 1)}, 240, 90);
}

// The click lands on a whole pixel, so the point that arrives may be off by up to half a pixel.
// Points passed here should keep some distance from the borders of the nodes.
void tap(DiagramViewer* v, QPointF diagramPoint) {
  // Forward through the fit and the view transform, as the user sees the point.
  const QPointF at = v->viewTransform().map(v->fitOrigin() + diagramPoint * v->fitScale());
  QTest::mouseClick(v, Qt::LeftButton, {}, at.toPoint());
}

TEST(DiagramPanelTaps, TapsHitTheTopmostNodeThroughTheTransform) {
  Diagrams d;
  const QString src = QStringLiteral("graph overlap");
  d.bySource[src] = overlapping();
  d.controller.showSource(src);
  QWidget host;
  host.resize(1400, 900);
  DiagramPanel::Options o;
  o.controller = &d.controller;
  o.areaSize = {1400, 900};
  auto* panel = new DiagramPanel(o, &host);
  host.show();
  DiagramViewer* v = panel->viewer();
  ASSERT_TRUE(v->isVisible());
  // The padding around the canvas takes no taps.
  tap(v, {10, 10});
  ASSERT_EQ(panel->selectedNode(), 0);
  // The canvas ends at y 90, so this point lies in the padding and the selection stays. A tap on
  // an empty part of the canvas, as at (180, 10) further down, clears it.
  tap(v, {10, 100});
  EXPECT_EQ(panel->selectedNode(), 0);
  tap(v, {10, 10});
  ASSERT_EQ(panel->selectedNode(), std::nullopt);

  // In Qt the left factor applies first: a point is scaled by 1.3 and then shifted, so x becomes
  // 1.3x - 20. Swapped factors would scale the shift too.
  v->setViewTransform(QTransform::fromScale(1.3, 1.3) * QTransform::fromTranslate(-20, -30));
  EXPECT_NEAR(v->toDiagram(v->viewTransform().map(v->fitOrigin() + QPointF(80, 45) * v->fitScale())).x(), 80, 1e-9);

  tap(v, {80, 45});  // where both boxes are: the one drawn last
  EXPECT_EQ(panel->selectedNode(), 1);
  EXPECT_EQ(panel->titleText(), QStringLiteral("Cache  2 in  0 out"));
  // This point lies in both boxes as well. The topmost node takes the tap and is cleared, and the
  // tap does not fall through to node 0 below it.
  tap(v, {85, 50});  // the selected node again: cleared
  EXPECT_EQ(panel->selectedNode(), std::nullopt);
  tap(v, {10, 10});
  EXPECT_EQ(panel->selectedNode(), 0);
  EXPECT_EQ(panel->titleText(), QStringLiteral("Gateway  0 in  1 out"));
  tap(v, {180, 10});  // nothing there
  EXPECT_EQ(panel->selectedNode(), std::nullopt);
  EXPECT_EQ(panel->titleText(), QStringLiteral("Architecture"));

  // A drag pans instead of selecting.
  const QTransform before = v->viewTransform();
  // The press starts on node 0, so a drag mistaken for a tap would select it and fail the check
  // below.
  const QPoint from = v->viewTransform().map(v->fitOrigin() + QPointF(10, 10) * v->fitScale()).toPoint();
  QTest::mousePress(v, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(40, 0)), v->mapToGlobal(QPointF(from + QPoint(40, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(v, &move);
  QTest::mouseRelease(v, Qt::LeftButton, {}, from + QPoint(40, 0));
  EXPECT_EQ(panel->selectedNode(), std::nullopt);
  EXPECT_NE(v->viewTransform(), before);

  // Any change notice drops zoom, pan and selection, even one keeping the layout.
  tap(v, {10, 10});
  ASSERT_EQ(panel->selectedNode(), 0);
  d.controller.failGenerating(QStringLiteral("x"));
  d.controller.showSource(src);
  // Selects a node again after the notices, so that close() has a selection to drop.
  tap(v, {10, 10});
  d.controller.close();
  EXPECT_EQ(panel->selectedNode(), std::nullopt);
  EXPECT_TRUE(v->viewTransform().isIdentity());
}

// What the viewer shows, against the painter drawn straight under the same transform: the kept
// picture (small zoom) and the direct path (large zoom) both place the diagram where taps expect it.
TEST(DiagramPanelTaps, PansAndZoomsShowTheDiagramWhereTapsLand) {
  Diagrams d;
  d.bySource["o"] = overlapping();
  d.controller.showSource("o");
  QWidget host;
  host.resize(1400, 900);
  DiagramPanel::Options o;
  o.controller = &d.controller;
  o.areaSize = {1400, 900};
  auto* panel = new DiagramPanel(o, &host);
  host.show();
  DiagramViewer* v = panel->viewer();
  for (const QTransform& t : {QTransform::fromTranslate(13, 7), QTransform::fromTranslate(-40, 20),
                              QTransform::fromScale(1.2, 1.2) * QTransform::fromTranslate(-30, -10),
                              QTransform::fromScale(3, 3) * QTransform::fromTranslate(-300, -200)}) {
    v->setViewTransform(t);
    // Comparing before the viewer reports itself sharp could catch a picture that is not yet drawn
    // for the new transform.
    ASSERT_TRUE(testing_support::waitUntil([&] { return v->sharp(); }));
    QImage shown(v->size(), QImage::Format_ARGB32_Premultiplied), want(v->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::black);
    want.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so places the viewer does not paint
    // stay black, as in the picture it is compared with.
    v->render(&shown, {}, {}, QWidget::DrawChildren);
    {
      QPainter p(&want);
      p.setRenderHint(QPainter::Antialiasing);
      // The same order as in tap(): scale of the fit, its origin, then the view transform. This
      // ties the picture to the place where taps are expected.
      p.setTransform(QTransform::fromScale(v->fitScale(), v->fitScale()) *
                     QTransform::fromTranslate(v->fitOrigin().x(), v->fitOrigin().y()) * t);
      diagramPainterFor(d.controller.layout())->paint(p, {240, 90});
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor a = shown.pixelColor(x, y), b = want.pixelColor(x, y);
        // Each comparison adds 1 or 0, so this counts the pixels where some colour channel is off
        // by more than 60. Softer differences at smoothed edges do not count, and fewer than one
        // pixel in a hundred may differ.
        differing += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                               std::abs(a.blue() - b.blue())}) > 60;
      }
    EXPECT_LT(differing, shown.width() * shown.height() / 100) << t.m11() << " " << t.dx();
  }
}

TEST(DiagramPanelHeader, ChipWordsByKind) {
  struct Case {
    native::DiagramKind kind;
    const char* title;
    const char* selected;
  };
  for (const Case& c : {Case{native::DiagramKind::flowchart, "Architecture", "Cache  2 in  0 out"},
                        Case{native::DiagramKind::sequence, "Sequence", "Cache  2 received  0 sent"},
                        Case{native::DiagramKind::class_, "Data model", "Cache  2 referenced by  0 references"}}) {
    Diagrams d;
    auto l = overlapping();
    l.kind = c.kind;
    d.bySource["k"] = l;
    d.controller.showSource("k");
    QWidget host;
    host.resize(1400, 900);
    DiagramPanel::Options o;
    o.controller = &d.controller;
    o.areaSize = {1400, 900};
    auto* panel = new DiagramPanel(o, &host);
    host.show();
    EXPECT_EQ(panel->titleText(), QString::fromUtf8(c.title));
    // (120, 70) lies in node 1 alone, right of and below node 0, so the words do not depend on
    // which box is on top.
    tap(panel->viewer(), {120, 70});
    EXPECT_EQ(panel->titleText(), QString::fromUtf8(c.selected));
  }
}

TEST(DiagramPanelHeader, ButtonsFollowTheStatus) {
  Diagrams d;
  int redraws = 0;
  // Both panels follow the same controller and differ only in the redraw callback, which decides
  // whether the redraw button exists at all.
  auto withRedraw = open(d.controller, {1400, 900}, [&] { ++redraws; });
  auto without = open(d.controller, {1400, 900});
  withRedraw->show();
  EXPECT_EQ(without->findChild<QWidget*>(QStringLiteral("redrawButton")), nullptr);
  auto* fit = withRedraw->findChild<DiagramHeaderButton*>(QStringLiteral("fitButton"));
  auto* redraw = withRedraw->findChild<DiagramHeaderButton*>(QStringLiteral("redrawButton"));
  auto* close = withRedraw->findChild<DiagramHeaderButton*>(QStringLiteral("closeButton"));
  ASSERT_TRUE(fit && redraw && close);

  EXPECT_FALSE(fit->isEnabled());  // before any diagram
  d.controller.beginGenerating();
  EXPECT_FALSE(fit->isEnabled());
  EXPECT_TRUE(redraw->busy());
  EXPECT_FALSE(redraw->isEnabled());
  d.controller.failGenerating(QStringLiteral("Exception: boom"));
  EXPECT_FALSE(fit->isEnabled());
  EXPECT_FALSE(redraw->busy());
  // The click reaches the callback only because the failure ended the busy state and enabled the
  // button again.
  QTest::mouseClick(redraw, Qt::LeftButton);
  EXPECT_EQ(redraws, 1);

  const QString src = QStringLiteral("graph overlap");
  d.bySource[src] = overlapping();
  d.controller.showSource(src);
  ASSERT_TRUE(fit->isEnabled());
  // Gives the fit button something to undo, since a new diagram starts with the identity
  // transform.
  withRedraw->viewer()->setViewTransform(QTransform::fromScale(2, 2));
  QTest::mouseClick(fit, Qt::LeftButton);
  EXPECT_TRUE(withRedraw->viewer()->viewTransform().isIdentity());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(d.controller.isOpen());
  EXPECT_TRUE(d.controller.dismissed());
}

// The box keeps a picture of its header (and of the line over an empty body), its buttons and its
// grip: after each change the box paints as one that never painted before in the same state.
TEST(DiagramPanelBody, TheBoxPaintsAsAFreshOneAfterEachChange) {
  // The diagrams are declared before the host, so the panel, which the host owns, is gone before
  // its controller. The empty onRedraw is needed for the redraw button to exist.
  struct Rig {
    Diagrams d;
    QWidget host;
    DiagramPanel* panel = nullptr;
    Rig() {
      d.bySource[QStringLiteral("shown")] = overlapping();
      host.resize(1400, 900);
      DiagramPanel::Options o;
      o.controller = &d.controller;
      o.areaSize = {1400, 900};
      o.onRedraw = [] {};
      panel = new DiagramPanel(o, &host);
      host.show();
    }
    DiagramHeaderButton* button(const char* name) {
      return panel->findChild<DiagramHeaderButton*>(QString::fromLatin1(name));
    }
    QImage shown() {
      DiagramViewer* v = panel->viewer();
      // Without a diagram the viewer is hidden and need not become sharp, so either state ends the
      // wait. EXPECT is used because ASSERT cannot stand in a function that returns a value.
      EXPECT_TRUE(testing_support::waitUntil([&] { return v->isHidden() || v->sharp(); }));
      QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::black);
      panel->render(&image, {}, {}, QWidget::DrawChildren);
      return image;
    }
  };
  struct Case {
    const char* name;
    std::function<void(Rig&)> before;
    std::function<void(Rig&)> change;
  };
  const auto diagram = [](Rig& r) { r.d.controller.showSource(QStringLiteral("shown")); };
  const auto selected = [&](Rig& r) {
    diagram(r);
    tap(r.panel->viewer(), {10, 10});
  };
  // The taps rely on the layout of overlapping(): (10, 10) is in node 0, (210, 10) in node 2 and
  // (180, 70) on empty canvas. "a -=> b" is not registered, so the parser refuses it. The held fit
  // button gets no release, because the pressed look is what is compared.
  const Case cases[] = {
      {"a node is selected", diagram, [](Rig& r) { tap(r.panel->viewer(), {10, 10}); }},
      {"another node is selected", selected, [](Rig& r) { tap(r.panel->viewer(), {210, 10}); }},
      {"the selection is cleared", selected, [](Rig& r) { tap(r.panel->viewer(), {180, 70}); }},
      {"a diagram of another kind", diagram,
       [](Rig& r) {
         native::DiagramLayout l = overlapping();
         l.kind = native::DiagramKind::class_;
         r.d.bySource[QStringLiteral("other")] = l;
         r.d.controller.showSource(QStringLiteral("other"));
       }},
      {"the diagram fails", diagram, [](Rig& r) { r.d.controller.showSource(QStringLiteral("a -=> b")); }},
      {"a redraw fails over the diagram", diagram,
       [](Rig& r) {
         r.d.controller.beginGenerating();
         r.d.controller.failGenerating(QStringLiteral("Exception: boom"));
       }},
      {"a diagram over the empty body", [](Rig&) {}, diagram},
      {"the box is resized", diagram, [](Rig& r) { r.panel->resizeBy({-120, 60}); }},
      {"the empty box is resized", [](Rig&) {}, [](Rig& r) { r.panel->resizeBy({-120, 60}); }},
      {"the box is moved", selected, [](Rig& r) { r.panel->moveBy({-40, 30}); }},
      {"the fit button is held down", diagram,
       [](Rig& r) { QTest::mousePress(r.button("fitButton"), Qt::LeftButton, {}, QPoint(8, 8)); }},
      {"the redraw button is let go",
       [&](Rig& r) {
         diagram(r);
         QTest::mousePress(r.button("redrawButton"), Qt::LeftButton, {}, QPoint(8, 8));
       },
       [](Rig& r) { QTest::mouseRelease(r.button("redrawButton"), Qt::LeftButton, {}, QPoint(8, 8)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig kept;
    c.before(kept);
    // Rendering here is what makes the box fill its kept pictures. Without it the later comparison
    // would have nothing outdated to find.
    const QImage before = kept.shown();
    c.change(kept);
    const QImage after = kept.shown();
    Rig fresh;
    c.before(fresh);
    // The second rig goes through the same steps but is not rendered between them, so its picture
    // shows the end state alone.
    c.change(fresh);
    // Guards the next check: if the change had no visible effect, an outdated picture would pass
    // as equal.
    EXPECT_NE(after, before) << "the change does not show";
    EXPECT_EQ(after, fresh.shown()) << "the box painted what it kept from before the change";
  }
}

TEST(DiagramPanelBody, FailuresShowTheirTextAndTheSourceThatFailed) {
  Diagrams d;
  auto panel = open(d.controller, {1400, 900});
  auto* failure = dynamic_cast<TextView*>(panel->findChild<QWidget*>(QStringLiteral("diagramFailureText")));
  auto* source = panel->findChild<QTextEdit*>();
  // The cast gives null when the named widget is of another type, so this check covers both a
  // missing widget and a wrong one.
  ASSERT_TRUE(failure && source);
  d.controller.showSource(QStringLiteral("  flowchart TD\n  a -=> b  \n"));
  EXPECT_EQ(failure->text(), QStringLiteral("Couldn't draw the diagram: CoreException(line 1: unknown arrow)"));
  // The panel is never shown in this test, so isVisible() would be false for each child.
  // isHidden() tells whether the child itself was hidden.
  EXPECT_FALSE(source->isHidden());
  // Blank space at both ends of the source is cut, while the indent of the second line stays.
  EXPECT_EQ(source->toPlainText(), QStringLiteral("flowchart TD\n  a -=> b"));
  EXPECT_TRUE(source->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(panel->viewer()->isHidden());
  // A failed generation has no source: only the text.
  d.controller.beginGenerating();
  d.controller.failGenerating(QStringLiteral("Exception: Invalid or expired session"));
  // The raw message is replaced by words for the user here, unlike the parser error above, which
  // is shown with its exception text.
  EXPECT_EQ(failure->text(), QStringLiteral("Your session expired. Please sign in again."));
  EXPECT_TRUE(source->isHidden());
}

}  // namespace
