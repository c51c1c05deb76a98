// The painters' shared geometry, label placement and, through pixels of a QImage, colours, widths,
// dashes, heads, class compartments and the sequence painter's messages.
#include "components/session/class_painter.h"
#include "components/session/diagram_shapes.h"
#include "components/session/flowchart_painter.h"
#include "components/session/sequence_painter.h"

#include "diagram_fixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace diagram;
using diagram_view_test::edge;
using diagram_view_test::layoutOf;
using diagram_view_test::node;
using native::DiagramKind;
using native::EdgeKind;
using native::NodeShape;

// The painters' colours by the roles they take from the display's palette.
const QColor kAmber = AppPalette::hud().gold;
const QColor kIndigo = AppPalette::hud().accentBright;
const QColor kGrey = AppPalette::hud().textTertiary;
const QColor kLight = AppPalette::hud().textPrimary;
const QColor kDark = AppPalette::hud().border;
const QColor kNodeFill = AppPalette::hud().surfaceHigh;
const QColor kBackground = AppPalette::hud().canvas;
const QColor kMuted = AppPalette::hud().textSecondary;

QImage paint(const native::DiagramLayout& layout, std::optional<int> selected = {}) {
  QImage image(int(std::ceil(layout.width)), int(std::ceil(layout.height)), QImage::Format_ARGB32_Premultiplied);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  diagramPainterFor(std::make_shared<const native::DiagramLayout>(layout), selected)
      ->paint(p, {layout.width, layout.height});
  return image;
}

int distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}
QColor over(QColor top, QColor bottom) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                          float(top.greenF() * a + bottom.greenF() * (1 - a)),
                          float(top.blueF() * a + bottom.blueF() * (1 - a)));
}
QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
#define EXPECT_COLOR(img, x, y, want)                                                         \
  EXPECT_LE(distance(at(img, x, y), want), 6)                                                 \
      << "at " << (x) << "," << (y) << ": " << at(img, x, y).name().toStdString() << " want " \
      << QColor(want).name().toStdString()
// Anything drawn at all, against the background.
bool ink(const QImage& img, int x, int y, int threshold = 30) {
  return distance(at(img, x, y), kBackground) > threshold;
}

// ---- geometry -----------------------------------------------------------------------------------

TEST(DiagramShapes, BorderPointsAndRoutes) {
  const QRectF box(0, 0, 100, 50);
  struct Case {
    QPointF toward, want;
  };
  for (const Case& c :
       {Case{{200, 25}, {100, 25}}, Case{{50, -100}, {50, 0}}, Case{{150, 75}, {100, 50}}, Case{{50, 25}, {50, 25}},
        Case{{60, 25}, {100, 25}}, Case{{-10, 30}, {0, 25 + 5 * 50.0 / 60}}}) {
    const QPointF got = borderPoint(box, c.toward);
    EXPECT_NEAR(got.x(), c.want.x(), 1e-9) << c.toward.x() << "," << c.toward.y();
    EXPECT_NEAR(got.y(), c.want.y(), 1e-9) << c.toward.x() << "," << c.toward.y();
  }
  // Without waypoints: the straight segment between the borders on the line of the centres.
  const QRectF a(0, 0, 40, 20), b(100, 20, 40, 20);
  const Route straight = edgeRoute(a, b, edge(0, 1));
  ASSERT_EQ(straight.size(), 2u);
  EXPECT_NEAR(straight[0].x(), 40, 1e-9);  // (20,10) toward (120,30): leaves through the right side
  EXPECT_NEAR(straight[0].y(), 14, 1e-9);
  EXPECT_NEAR(straight[1].x(), 100, 1e-9);
  EXPECT_NEAR(straight[1].y(), 26, 1e-9);
  // With waypoints: each end aims at its nearest waypoint.
  const Route bent = edgeRoute(a, b, edge(0, 1, {{20, 60}, {120, 60}}));
  ASSERT_EQ(bent.size(), 4u);
  EXPECT_EQ(bent.front(), QPointF(20, 20));
  EXPECT_EQ(bent.back(), QPointF(120, 40));
}

TEST(DiagramShapes, SmoothPathPassesThroughMidpoints) {
  const QPainterPath two = smoothPath({{0, 0}, {10, 0}});
  EXPECT_EQ(two.elementCount(), 2);
  const QPainterPath path = smoothPath({{0, 0}, {20, 0}, {20, 20}, {40, 20}});
  EXPECT_EQ(path.currentPosition(), QPointF(40, 20));
  // The corners are rounded: the curve never reaches the waypoint (20,0) but passes (20,10).
  bool throughMid = false;
  double nearestCorner = 1e9;
  for (int i = 0; i <= 200; ++i) {
    const QPointF p = path.pointAtPercent(i / 200.0);
    throughMid |= QLineF(p, QPointF(20, 10)).length() < 0.3;
    nearestCorner = std::min(nearestCorner, QLineF(p, QPointF(20, 0)).length());
  }
  EXPECT_TRUE(throughMid);
  EXPECT_GT(nearestCorner, 3);
}

TEST(DiagramShapes, DashesAreCutFromTheFlattenedContour) {
  struct Case {
    const char* name;
    QPainterPath path;
    std::vector<double> dashLengths;
  };
  QPainterPath line(QPointF(0, 0));
  line.lineTo(30, 0);
  QPainterPath shortEnd(QPointF(0, 0));
  shortEnd.lineTo(25, 0);
  QPainterPath corner(QPointF(0, 0));  // the first dash turns the corner at 4
  corner.lineTo(4, 0);
  corner.lineTo(4, 16);
  QPainterPath twoContours(QPointF(0, 0));
  twoContours.lineTo(8, 0);
  twoContours.moveTo(0, 10);
  twoContours.lineTo(8, 10);
  for (const Case& c :
       {Case{"30 long", line, {6, 6, 6}}, Case{"25 long: the last dash is cut at the end", shortEnd, {6, 6, 3}},
        Case{"a corner", corner, {6, 6}}, Case{"each contour starts a dash", twoContours, {6, 6}}}) {
    SCOPED_TRACE(c.name);
    const QList<QPolygonF> dashes = dashify(c.path).toSubpathPolygons();
    ASSERT_EQ(dashes.size(), static_cast<qsizetype>(c.dashLengths.size()));
    for (qsizetype i = 0; i < dashes.size(); ++i) {
      double len = 0;
      for (int k = 1; k < dashes[i].size(); ++k) len += QLineF(dashes[i][k - 1], dashes[i][k]).length();
      EXPECT_NEAR(len, c.dashLengths[i], 1e-6) << "dash " << i;
    }
  }
  const QPolygonF turned = dashify(corner).toSubpathPolygons().front();
  EXPECT_EQ(turned.front(), QPointF(0, 0));
  EXPECT_EQ(turned[1], QPointF(4, 0));
  EXPECT_EQ(turned.back(), QPointF(4, 2));
  // The second dash of the straight line starts 11 in.
  EXPECT_EQ(dashify(line).toSubpathPolygons()[1].front(), QPointF(11, 0));
}

TEST(DiagramShapes, PointAlongAndApproach) {
  const Route l{{0, 0}, {10, 0}, {10, 10}};
  struct Case {
    double t;
    QPointF want;
  };
  for (const Case& c : {Case{0, {0, 0}}, Case{0.25, {5, 0}}, Case{0.5, {10, 0}}, Case{0.75, {10, 5}}, Case{1, {10, 10}},
                        Case{1.5, {10, 10}}})
    EXPECT_EQ(pointAlong(l, c.t), c.want) << c.t;
  EXPECT_EQ(pointAlong({{3, 4}}, 0.5), QPointF(3, 4));
  EXPECT_EQ(pointAlong({{0, 0}, {0, 0}, {0, 8}}, 0.5), QPointF(0, 4));  // a zero-length segment is passed over
  EXPECT_NEAR(approachAngle(l), M_PI / 2, 1e-12);
  EXPECT_NEAR(approachAngle({{10, 0}, {0, 0}}), M_PI, 1e-12);
}

TEST(DiagramShapes, LabelsMoveAlongTheirRouteWhenSpotsCollide) {
  const Route r{{0, 0}, {100, 0}};
  const QSizeF box(10, 6);
  auto centreX = [&](const std::vector<QRectF>& placed) {
    return placeLabel(r, box, placed, kDefaultLabelSpots).center().x();
  };
  EXPECT_DOUBLE_EQ(centreX({}), 50);
  // Each taken spot pushes the label to the next: 0.38, 0.62, 0.28, 0.72, 0.2.
  std::vector<QRectF> placed;
  const double order[] = {50, 38, 62, 28, 72, 20};
  for (double want : order) {
    const double got = centreX(placed);
    EXPECT_DOUBLE_EQ(got, want);
    placed.push_back(QRectF(got - 5, -3, 10, 6));
  }
  // Everything taken: the last spot regardless.
  EXPECT_DOUBLE_EQ(centreX(placed), 20);
  // A box that only touches the middle candidate does not push it away.
  EXPECT_DOUBLE_EQ(centreX({QRectF(55, -3, 10, 6), QRectF(40, 3, 20, 5)}), 50);
}

TEST(DiagramShapes, TextsAreCutWithAnEllipsis) {
  const TextBlock label = layoutText(
      nullptr, QStringLiteral("a very long edge label that cannot fit in one hundred and twenty"), kLight, 10, 120);
  ASSERT_EQ(label.lines.size(), 1);
  EXPECT_TRUE(label.lines[0].endsWith(QChar(0x2026)));
  EXPECT_LE(label.width, 120);
  const TextBlock nodeLabel =
      layoutText(nullptr, QStringLiteral("Notification fan out worker with retries and dead letters"), kLight, 12, 90,
                 {.maxLines = 2, .weight = 600});
  ASSERT_EQ(nodeLabel.lines.size(), 2);
  EXPECT_FALSE(nodeLabel.lines[0].endsWith(QChar(0x2026)));
  EXPECT_TRUE(nodeLabel.lines[1].endsWith(QChar(0x2026)));
  EXPECT_DOUBLE_EQ(nodeLabel.height, 2 * 12 * 1.2);
  // Two lines asked for and given by a line break are not cut; a third is.
  EXPECT_EQ(layoutText(nullptr, QStringLiteral("One\nTwo"), kLight, 12, 200, {.maxLines = 2}).lines,
            (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
  EXPECT_EQ(layoutText(nullptr, QStringLiteral("One\nTwo\nThree"), kLight, 12, 200, {.maxLines = 2}).lines.last(),
            QStringLiteral("Two\u2026"));
  // The width never goes below 1.
  EXPECT_EQ(layoutText(nullptr, QStringLiteral("x"), kLight, 12, -5).lines.size(), 1);
}

TEST(DiagramPainters, KindPicksThePainterAndIdentityDecidesRepaint) {
  auto of = [](DiagramKind k) { return std::make_shared<const native::DiagramLayout>(layoutOf({}, {}, 10, 10, k)); };
  EXPECT_TRUE(dynamic_cast<FlowchartPainter*>(diagramPainterFor(of(DiagramKind::flowchart)).get()));
  EXPECT_TRUE(dynamic_cast<ClassPainter*>(diagramPainterFor(of(DiagramKind::class_)).get()));
  EXPECT_TRUE(dynamic_cast<SequencePainter*>(diagramPainterFor(of(DiagramKind::sequence)).get()));
  const auto a = of(DiagramKind::flowchart), sameContent = std::make_shared<const native::DiagramLayout>(*a);
  EXPECT_FALSE(diagramPainterFor(a, 1)->shouldRepaint(*diagramPainterFor(a, 1)));
  EXPECT_TRUE(diagramPainterFor(a, 1)->shouldRepaint(*diagramPainterFor(a, 2)));
  EXPECT_TRUE(diagramPainterFor(a)->shouldRepaint(*diagramPainterFor(a, 0)));
  EXPECT_TRUE(diagramPainterFor(sameContent)->shouldRepaint(*diagramPainterFor(a)));
}

// ---- flowchart ----------------------------------------------------------------------------------

// Four boxes in a row on the line y = 50.5; edges 0->1, 1->2 (dashed), 3->1, each straight.
native::DiagramLayout row() {
  return layoutOf({node(10.5, 40, 40, 21, "A"), node(110.5, 40, 40, 21, "B"), node(210.5, 40, 40, 21, "C"),
                   node(110.5, 140, 40, 21, "D")},
                  {edge(0, 1), edge(1, 2, {}, {}, true), edge(3, 1)}, 260, 180);
}

TEST(FlowchartPainter, PlainEdgesAndBorders) {
  const QImage img = paint(row());
  EXPECT_COLOR(img, 75, 50, kGrey);  // 1.4 wide grey on the axis
  EXPECT_FALSE(ink(img, 75, 52));    // and no wider
  EXPECT_COLOR(img, 10, 50, kDark);  // a plain rectangle's border
  EXPECT_COLOR(img, 16, 45, over(withAlpha(kNodeFill, 0.92), kBackground));
  // The head is 9 long: it reaches 7 back at 2 off the axis, not 9 back at 3 off.
  EXPECT_TRUE(ink(img, 110 - 7, 52, 40));
  EXPECT_FALSE(ink(img, 110 - 9, 53));
  // Its tip is at the to-box's border.
  EXPECT_COLOR(img, 108, 50, kGrey);
}

TEST(FlowchartPainter, SelectionLightsNeighboursAndFadesTheRest) {
  const QImage img = paint(row(), 1);
  EXPECT_COLOR(img, 75, 50, kAmber);                                      // 0 -> 1 comes in
  EXPECT_COLOR(img, 75, 53, over(withAlpha(kAmber, 0.22), kBackground));  // over a 7-wide glow
  EXPECT_TRUE(ink(img, 75, 51, 100));                                     // 2.4 wide
  EXPECT_COLOR(img, 130, 110, kAmber);                                    // 3 -> 1 comes in too
  EXPECT_COLOR(img, 175, 50, kIndigo);                                    // 1 -> 2 goes out
  // An 11-long head reaches 9 back at 3 off the axis.
  EXPECT_COLOR(img, 110 - 9, 53, kAmber);
  EXPECT_COLOR(img, 110, 50, kLight);   // the selected border, light
  EXPECT_COLOR(img, 10, 50, kAmber);    // upstream
  EXPECT_COLOR(img, 210, 50, kIndigo);  // downstream
  // A node that is no neighbour fades, and so do the edges that do not touch the selection.
  auto lonely = row();
  lonely.edges = {edge(0, 1), edge(2, 3, {{230.5, 150.5}})};
  const QImage faded = paint(lonely, 1);
  EXPECT_COLOR(faded, 210, 50, over(withAlpha(kDark, 0.55), over(withAlpha(kNodeFill, 0.45), kBackground)));
  EXPECT_COLOR(faded, 215, 44, over(withAlpha(kNodeFill, 0.45), kBackground));
  // A selection past the nodes is none.
  const QImage none = paint(row(), 4);
  EXPECT_COLOR(none, 75, 50, kGrey);
  EXPECT_COLOR(none, 110, 50, kDark);
}

TEST(FlowchartPainter, APainterDrawnAgainAtAnotherScaleDrawsAsANewOne) {
  // What a painter keeps from its first paint is in the layout's coordinates, never the first scale's.
  const auto layout = std::make_shared<const native::DiagramLayout>(row());
  auto at = [&](const DiagramPainter& painter, double scale) {
    QImage image(int(std::ceil(layout->width * scale)), int(std::ceil(layout->height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    painter.paint(p, {layout->width, layout->height});
    return image;
  };
  for (std::optional<int> selected : {std::optional<int>{}, std::optional<int>{1}})
    for (double scale : {2.5, 0.6}) {
      SCOPED_TRACE(testing::Message() << (selected ? "selected" : "plain") << " at " << scale);
      const auto kept = diagramPainterFor(layout, selected);
      at(*kept, 1);
      EXPECT_EQ(at(*kept, scale), at(*diagramPainterFor(layout, selected), scale));
    }
}

TEST(FlowchartPainter, DashesOfSixWithGapsOfFiveGlowIncluded) {
  // The dashed edge 1 -> 2 runs from x = 150.5 to 210.5 on y = 50.5.
  for (std::optional<int> selected : {std::optional<int>{}, std::optional<int>{1}}) {
    SCOPED_TRACE(selected ? "highlighted" : "plain");
    const QImage img = paint(row(), selected);
    const QColor line = selected ? kIndigo : kGrey;
    EXPECT_COLOR(img, 153, 50, line);                     // 0..6
    EXPECT_FALSE(distance(at(img, 158, 50), line) < 40);  // the gap 6..11 is no line
    EXPECT_COLOR(img, 164, 50, line);                     // 11..17
    EXPECT_COLOR(img, 175, 50, line);                     // 22..28
    EXPECT_FALSE(distance(at(img, 180, 50), line) < 40);  // 28..33
  }
}

TEST(FlowchartPainter, ShapesGroupsAndTheirTitles) {
  const auto l =
      layoutOf({node(20.5, 40.5, 80, 40, "", NodeShape::rounded), node(120.5, 40.5, 80, 40, "", NodeShape::diamond),
                node(220.5, 40.5, 80, 40, "", NodeShape::cylinder)},
               {}, 320, 200, DiagramKind::flowchart, {});
  const QImage img = paint(l);
  // Plain borders by shape: a pill and a cylinder indigo, a diamond amber, all at 0.75.
  const QColor inside = over(withAlpha(kNodeFill, 0.92), kBackground);
  EXPECT_LE(distance(at(img, 60, 40), over(withAlpha(kIndigo, 0.75), kBackground)), 30);  // pill top
  EXPECT_TRUE(ink(img, 20, 48) == false);  // the pill's corner is round: nothing at its corner box
  EXPECT_GT(at(img, 140, 50).red(), at(img, 140, 50).blue() + 30);     // amber along the diamond's upper left side
  EXPECT_FALSE(ink(img, 125, 44));                                     // outside the diamond near its box's corner
  EXPECT_COLOR(img, 260, 56, over(withAlpha(kIndigo, 0.75), inside));  // the cylinder's lid ends 16 down
  EXPECT_COLOR(img, 260, 48, inside);
  EXPECT_COLOR(img, 260, 62, inside);

  native::DiagramGroup g;
  g.label = QStringLiteral("EDGE TIER");
  g.x = 20;
  g.y = 120;
  g.width = 200;
  g.height = 60;
  const QImage grouped = paint(layoutOf({}, {}, 320, 200, DiagramKind::flowchart, {g}));
  int left = 999, top = 999;
  for (int y = 121; y < 150; ++y)
    for (int x = 21; x < 120; ++x)
      if (distance(at(grouped, x, y), kBackground) > 40) left = std::min(left, x), top = std::min(top, y);
  EXPECT_GE(left, 30);  // 10 in
  EXPECT_LE(left, 31);
  EXPECT_GE(top, 123);  // 3 down, then the line's own leading
  EXPECT_LE(top, 127);
  EXPECT_COLOR(grouped, 120, 150, over(withAlpha(Qt::white, 0.05), kBackground));
}

TEST(FlowchartPainter, EdgesToMissingNodesAreSkipped) {
  auto l = row();
  l.edges = {edge(0, 7, {}, QStringLiteral("lost")), edge(9, 1)};
  const QImage img = paint(l);
  for (int x = 55; x < 105; ++x) EXPECT_FALSE(ink(img, x, 50)) << x;
}

// ---- class diagrams -----------------------------------------------------------------------------

native::DiagramMember member(QString text, bool method) {
  native::DiagramMember m;
  m.text = std::move(text);
  m.isMethod = method;
  return m;
}

TEST(ClassPainter, CompartmentsFromTheirOffsets) {
  // Top at 20.5 so that each 1-wide divider fills one pixel row.
  auto cls = node(20, 20.5, 200, 120, "Order");
  cls.members = {member("+int id", false), member("+int total", false), member("+run()", true),
                 member("+stop()", true)};
  auto methodsOnly = node(240, 20.5, 200, 80, "Worker");
  methodsOnly.members = {member("+run()", true)};
  const auto bare = node(460, 20.5, 120, 40, "Empty");
  const QImage img = paint(layoutOf({cls, methodsOnly, bare}, {}, 600, 160, DiagramKind::class_));
  const QColor fill = over(withAlpha(kNodeFill, 0.94), kBackground);
  const QColor band = over(withAlpha(Qt::white, 0.05), fill);
  const QColor divider = over(withAlpha(kDark, 0.9), fill);
  auto row = [&](int x, int top, int dy) { return at(img, x, top + dy); };
  EXPECT_LE(distance(row(200, 20, 20), band), 3);     // name band
  EXPECT_LE(distance(row(200, 20, 34), divider), 3);  // divider at 34
  EXPECT_LE(distance(row(200, 20, 50), fill), 3);
  EXPECT_LE(distance(row(200, 20, 74), divider), 3);  // before the first method: 38 + 18 × 2
  EXPECT_LE(distance(row(200, 20, 73), fill), 3);
  // Member texts start at 43, 61, 79 and 97 below the top, 10 in from the left.
  for (int i = 0; i < 4; ++i) {
    const int top = 20 + 43 + 18 * i;
    bool inkInLine = false, inkAbove = false;
    for (int x = 30; x < 90; ++x) {
      for (int y = top; y < top + 12; ++y) inkInLine |= ink(img, x, y, 60);
      inkAbove |= ink(img, x, top - 2, 60) && distance(at(img, x, top - 2), divider) > 6;
    }
    EXPECT_TRUE(inkInLine) << i;
    EXPECT_FALSE(inkAbove) << i;
  }
  bool leftOfMargin = false;
  for (int y = 63; y < 75; ++y) leftOfMargin |= ink(img, 28, y, 60);
  EXPECT_FALSE(leftOfMargin);
  // Methods only: the second divider right under the first, at 38.
  EXPECT_LE(distance(row(420, 20, 34), divider), 3);
  EXPECT_LE(distance(row(420, 20, 38), divider), 3);
  EXPECT_LE(distance(row(420, 20, 36), fill), 3);
  // No members: no band, no divider, the name centred 17 below the top.
  EXPECT_LE(distance(row(570, 20, 8), fill), 3);
  int first = 999, last = -1;
  for (int y = 21; y < 60; ++y)
    for (int x = 470; x < 570; ++x)
      if (distance(at(img, x, y), kLight) < 120) first = std::min(first, y), last = std::max(last, y);
  EXPECT_NEAR((first + last) / 2.0, 20.5 + 17, 2.5);
}

TEST(ClassPainter, EndMarkByRelationKind) {
  // A relation from (100.5, 50.5) to the to-box's border at (200.5, 50.5), pointing right.
  struct Case {
    EdgeKind kind;
    const char* mark;
    bool probes[5];  // ink at: on the axis 8 back; 6 back 1 off; 12 back 1 off; 13 back 4 off; 8 back 3 off
  };
  const Case cases[] = {
      {EdgeKind::flow, "filled arrow", {1, 1, 0, 0, 1}},
      {EdgeKind::reply, "filled arrow", {1, 1, 0, 0, 1}},
      {EdgeKind::inheritance, "hollow triangle", {0, 0, 0, 1, 0}},
      {EdgeKind::realization, "hollow triangle", {0, 0, 0, 1, 0}},
      {EdgeKind::composition, "filled diamond", {1, 1, 1, 0, 1}},
      {EdgeKind::aggregation, "hollow diamond", {0, 0, 0, 0, 0}},
      {EdgeKind::association, "open arrow", {1, 0, 0, 0, 1}},
      {EdgeKind::dependency, "open arrow", {1, 0, 0, 0, 1}},
      {EdgeKind::link, "none", {1, 0, 0, 0, 0}},
  };
  const int probes[5][2] = {{8, 0}, {6, 1}, {12, 1}, {13, 4}, {8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    auto e = edge(0, 1);
    e.kind = c.kind;
    const QImage img = paint(
        layoutOf({node(20.5, 30.5, 80, 40, "A"), node(200.5, 30.5, 80, 40, "B")}, {e}, 300, 100, DiagramKind::class_));
    for (int i = 0; i < 5; ++i) {
      const int x = 200 - probes[i][0], y = 50 + probes[i][1];
      EXPECT_EQ(distance(at(img, x, y), kBackground) > distance(kGrey, kBackground) / 2, c.probes[i])
          << "probe " << i << " " << at(img, x, y).name().toStdString();
    }
    if (c.kind == EdgeKind::aggregation) {
      EXPECT_COLOR(img, 192, 50, kBackground);  // hollow: the line is hidden
    }
  }
}

TEST(ClassPainter, CardinalitiesSitBesideTheirEnds) {
  auto e = edge(0, 1);
  e.kind = EdgeKind::association;
  e.tailLabel = QStringLiteral("1");
  e.headLabel = QStringLiteral("M");
  const QImage img = paint(
      layoutOf({node(20.5, 30.5, 80, 40, "A"), node(200.5, 30.5, 80, 40, "B")}, {e}, 300, 100, DiagramKind::class_));
  auto inkAround = [&](QPointF c) {
    int n = 0;
    for (int y = int(c.y()) - 6; y <= int(c.y()) + 6; ++y)
      for (int x = int(c.x()) - 6; x <= int(c.x()) + 6; ++x) n += distance(at(img, x, y), kMuted) < 90;
    return n;
  };
  // Tail: 20 along from the from-box, 9.1 below a rightward line; head: 20 back, 9.1 above.
  EXPECT_GT(inkAround({120.5, 59.6}), 3);
  EXPECT_GT(inkAround({180.5, 41.4}), 3);
  EXPECT_EQ(inkAround({120.5, 41.4}), 0);
  EXPECT_EQ(inkAround({180.5, 59.6}), 0);
}

// ---- sequence diagrams --------------------------------------------------------------------------

// Three participants; messages 0->1, 1->2 (reply, dashed), 2->0 on their own rows.
native::DiagramLayout sequence() {
  auto msg = [](std::uint32_t f, std::uint32_t t, double x0, double x1, double y, bool reply = false) {
    auto e = edge(f, t, {{x0, y}, {x1, y}});
    if (reply) {
      e.kind = EdgeKind::reply;
      e.dashed = true;
    }
    return e;
  };
  return layoutOf({node(10.5, 10, 80, 30, "A"), node(150.5, 10, 80, 30, "B"), node(290.5, 10, 80, 30, "C")},
                  {msg(0, 1, 50.5, 190.5, 80.5), msg(1, 2, 190.5, 330.5, 120.5, true), msg(2, 0, 330.5, 50.5, 160.5)},
                  380, 224, DiagramKind::sequence);
}

TEST(SequencePainter, SelectionLightsItsLifelineAndMessages) {
  const QImage plain = paint(sequence());
  // Lifelines: dark, dashed, from the head's bottom to 24 above the layout's bottom.
  EXPECT_COLOR(plain, 50, 43, over(withAlpha(kDark, 1), kBackground));
  EXPECT_FALSE(ink(plain, 50, 47, 12));  // a gap: 6..11 below the head
  EXPECT_FALSE(ink(plain, 50, 205, 12));
  EXPECT_COLOR(plain, 120, 80, kGrey);

  const QImage sel = paint(sequence(), 1);
  EXPECT_TRUE(distance(at(sel, 190, 43), kLight) < 90);                    // light lifeline of the selection
  EXPECT_COLOR(sel, 120, 80, kAmber);                                      // received
  EXPECT_COLOR(sel, 260, 120, kIndigo);                                    // sent
  EXPECT_COLOR(sel, 260, 160, over(withAlpha(kGrey, 0.18), kBackground));  // the rest fades
  EXPECT_COLOR(sel, 150, 25, kLight);                                      // the selected head's border
  EXPECT_LE(distance(at(sel, 10, 25), over(withAlpha(kDark, 0.55), kBackground)), 12);  // the others are dimmed
  EXPECT_LE(distance(at(plain, 10, 25), over(withAlpha(kIndigo, 0.7), kBackground)), 30);
}

TEST(SequencePainter, RepliesEndInAnOpenHeadAndAreDashed) {
  const QImage img = paint(sequence());
  // The reply 1 -> 2 ends at x = 330.5: open, so nothing between its strokes 6 back 1 off the axis.
  EXPECT_FALSE(ink(img, 330 - 6, 121, 40));
  EXPECT_TRUE(ink(img, 330 - 8, 123, 40));
  // The filled head of 0 -> 1 fills the same spot.
  EXPECT_TRUE(ink(img, 190 - 6, 81, 40));
  // Dashes of 6, gaps of 5 from x = 190.5.
  EXPECT_COLOR(img, 193, 120, kGrey);
  EXPECT_FALSE(ink(img, 198, 120, 40));
  EXPECT_COLOR(img, 204, 120, kGrey);
}

TEST(SequencePainter, MessagesWithoutALineDrawOnlyWhatTheyHave) {
  auto base = sequence();
  base.edges = {};
  const QImage empty = paint(base);
  // No points at all: nothing, label included.
  auto none = sequence();
  none.edges = {edge(0, 1, {}, QStringLiteral("lost message"))};
  EXPECT_EQ(paint(none), empty);
  // One point: only the label, in its box at that point.
  auto one = sequence();
  one.edges = {edge(0, 1, {{200, 190}}, QStringLiteral("note"))};
  const QImage labelled = paint(one);
  EXPECT_NE(labelled, empty);
  for (int y = 0; y < labelled.height(); ++y)
    for (int x = 0; x < labelled.width(); ++x)
      if (at(labelled, x, y) != at(empty, x, y)) {
        EXPECT_LT(std::abs(x - 200), 30) << x << "," << y;
        EXPECT_LT(std::abs(y - 190), 10) << x << "," << y;
      }
}

// ---- all painters ------------------------------------------------------------------------------

// A paint on a painter without a clip draws what the painter shows under a clip of the whole
// device, at every transform, and leaves the painter's clip and transform as they were.
TEST(DiagramPainters, APaintWithoutAClipShowsWhatAPaintUnderTheDevicesClipShows) {
  native::DiagramLayout classes = row();
  classes.kind = DiagramKind::class_;
  const struct {
    const char* name;
    native::DiagramLayout layout;
  } kinds[] = {{"flowchart", row()}, {"class", classes}, {"sequence", sequence()}};
  // Zoomed out, the whole diagram lies on the device, which is smaller than the diagram.
  const QTransform transforms[] = {QTransform(), QTransform::fromTranslate(30, 20).scale(1.7, 1.7),
                                   QTransform::fromTranslate(-20, -10), QTransform::fromScale(0.5, 0.5)};
  for (const auto& kind : kinds)
    for (std::optional<int> selected : {std::optional<int>{}, std::optional<int>{1}})
      for (const QTransform& t : transforms) {
        SCOPED_TRACE(testing::Message() << kind.name << (selected ? " selected" : " plain") << " at " << t.m11());
        const auto painter = diagramPainterFor(std::make_shared<const native::DiagramLayout>(kind.layout), selected);
        auto paintOn = [&](bool clipped) {
          QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
          image.fill(kBackground);
          QPainter p(&image);
          p.setRenderHint(QPainter::Antialiasing);
          if (clipped) p.setClipRect(image.rect());
          p.setTransform(t);
          painter->paint(p, {kind.layout.width, kind.layout.height});
          EXPECT_EQ(p.hasClipping(), clipped);
          EXPECT_EQ(p.transform(), t);
          return image;
        };
        EXPECT_EQ(paintOn(false), paintOn(true));
      }
}

}  // namespace
