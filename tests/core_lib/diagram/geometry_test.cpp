/*
 * Lays out mermaid sources with parseMermaid and checks the coordinates that come back, without
 * painting anything. Fixture files and generated sources pass through the same general rules:
 * boxes apart, routes clear of other nodes, all inside the extent. Further tests take one property
 * each, such as flow direction, nesting, room for labels, sequence rows, repeatability and use
 * from several threads. Nodes, groups and edges are compared through Rect, which box() fills from
 * the layout. Many tests index nodes and groups by number and so depend on the layout keeping the
 * order in which the source first names them.
 */
#include "diagram/mermaid.h"
#include "diagram/text_metrics.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace core::diagram;

namespace {

// An axis-aligned box given by its left and top edges, with y growing downwards as in the layout.
struct Rect {
  double x, y, w, h;
  // Boxes must intrude on each other by more than the slack on both axes to count, so rounding
  // does not fail a test. With a slack of 0, boxes that merely touch still do not overlap.
  bool overlaps(const Rect& o, double slack = 0.5) const {
    return x + slack < o.x + o.w && o.x + slack < x + w && y + slack < o.y + o.h && o.y + slack < y + h;
  }
  // Here the slack works the other way: the inner box may stick out by that much on each side.
  bool contains(const Rect& o, double slack = 0.5) const {
    return o.x >= x - slack && o.y >= y - slack && o.x + o.w <= x + w + slack && o.y + o.h <= y + h + slack;
  }
  // A positive inset shrinks the box before the test and a negative one grows it. The comparisons
  // are strict, so with 0 a point exactly on the border counts as outside.
  bool containsPoint(DiagramPoint p, double inset) const {
    return p.x > x + inset && p.x < x + w - inset && p.y > y + inset && p.y < y + h - inset;
  }
  // Zero for a point inside or on the border, otherwise the straight distance to the nearest side
  // or corner. For a 10 by 10 box at the origin, the point (13, 14) gives hypot(3, 4) = 5.
  double distanceTo(DiagramPoint p) const {
    const double dx = std::max({x - p.x, 0.0, p.x - (x + w)});
    const double dy = std::max({y - p.y, 0.0, p.y - (y + h)});
    return std::hypot(dx, dy);
  }
};

Rect box(const DiagramNode& n) { return {n.x, n.y, n.width, n.height}; }
Rect box(const DiagramGroup& g) { return {g.x, g.y, g.width, g.height}; }

struct GeometryCase {
  std::string name;
  std::string source;
};

// The fixtures include sequence diagrams, which the caller has to skip because they are laid out
// by other rules.
std::vector<GeometryCase> geometryCases() {
  std::vector<GeometryCase> cases;
  for (const char* f : diagram_test::kFixtures) cases.push_back({f, diagram_test::fixture(f)});
  for (const char* dir : {"TB", "LR", "BT", "RL"})
    cases.push_back({std::string("groups ") + dir, diagram_test::generatedFlowchart(dir, 3, 5, 4)});
  // Three groups of 14 and 8 loose nodes make 3 * 14 + 8 = 50.
  cases.push_back({"fifty nodes", diagram_test::generatedFlowchart("TD", 3, 14, 8)});
  cases.push_back({"twelve classes", diagram_test::generatedClasses(12)});
  // Covers a three-node cycle, a node linked to itself, the same link written twice and a labelled
  // link running back between the same pair.
  cases.push_back({"cycles, loops and repeats",
                   "graph TD\n  a --> b --> c --> a\n  b --> b\n  c --> d\n  c --> d\n  d -->|again| c\n  subgraph s "
                   "[Side]\n    e\n  end\n  a --> e"});
  cases.push_back(
      {"nested groups",
       "graph LR\n subgraph o [Outer]\n  subgraph i [Inner]\n   x --> y\n  end\n  z\n end\n y --> z --> w"});
  return cases;
}

TEST(Geometry, GraphLayoutsKeepTheirInvariants) {
  for (const auto& c : geometryCases()) {
    SCOPED_TRACE(c.name);
    const DiagramLayout l = parseMermaid(c.source);
    // Messages end on lifelines below the participant boxes, so the border checks further down
    // would not hold for them.
    if (l.kind == DiagramKind::sequence) continue;
    const Rect extent{0, 0, l.width, l.height};
    for (std::size_t i = 0; i < l.nodes.size(); ++i) {
      SCOPED_TRACE(l.nodes[i].label);
      EXPECT_TRUE(extent.contains(box(l.nodes[i]))) << "node outside the extent";
      EXPECT_GT(l.nodes[i].width, 0);
      // Starting at i + 1 visits each pair once and never compares a node with itself.
      for (std::size_t j = i + 1; j < l.nodes.size(); ++j)
        EXPECT_FALSE(box(l.nodes[i]).overlaps(box(l.nodes[j]))) << "overlaps " << l.nodes[j].label;
    }
    for (const auto& g : l.groups) {
      SCOPED_TRACE(g.label);
      EXPECT_TRUE(extent.contains(box(g)));
      // A group's title sits in its top-left corner, clear of every node.
      const Rect title{g.x + 10, g.y + 3, std::min(g.width - 20, 8.0 * static_cast<double>(g.label.size())), 12};
      for (const auto& n : l.nodes) EXPECT_FALSE(title.overlaps(box(n))) << "title over " << n.label;
    }
    for (const auto& e : l.edges) {
      SCOPED_TRACE(l.nodes[e.from].label + " -> " + l.nodes[e.to].label);
      ASSERT_GE(e.points.size(), 2u);
      // The route may stop short of its boxes, but by no more than 16, so the piece the painters
      // add stays short.
      EXPECT_LE(box(l.nodes[e.from]).distanceTo(e.points.front()), 16);
      EXPECT_LE(box(l.nodes[e.to]).distanceTo(e.points.back()), 16);
      // The painters join the route to the boxes themselves: its ends must lie outside them.
      EXPECT_FALSE(box(l.nodes[e.from]).containsPoint(e.points.front(), 0));
      EXPECT_FALSE(box(l.nodes[e.to]).containsPoint(e.points.back(), 0));
      for (const auto& p : e.points) {
        // The inset of -1 widens the extent by one unit, which lets a route run exactly along the
        // edge of the picture.
        EXPECT_TRUE(extent.containsPoint(p, -1)) << p.x << "," << p.y;
        for (std::size_t k = 0; k < l.nodes.size(); ++k) {
          // A route has to come close to its own two nodes, so only the others are obstacles.
          if (k == e.from || k == e.to) continue;
          // The inset of 2 tolerates a point that grazes a border. Only the route's points are
          // tested, not the stretches between them.
          EXPECT_FALSE(box(l.nodes[k]).containsPoint(p, 2)) << "crosses " << l.nodes[k].label;
        }
      }
    }
  }
}

// Finds where the line from the box's centre towards p leaves the box, by scaling the direction
// until it meets the first side. For a 100 by 40 box at the origin and p = (150, 70), the centre
// is (50, 20), tx = 0.5 and ty = 0.4; the smaller wins and gives (90, 40). A p at the centre has
// no direction and returns the centre.
DiagramPoint borderPoint(const Rect& b, DiagramPoint p) {
  const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, dx = p.x - cx, dy = p.y - cy;
  if (std::abs(dx) < 1e-6 && std::abs(dy) < 1e-6) return {cx, cy};
  // A direction with no movement on one axis never reaches that axis' sides; infinity leaves the
  // choice to the other axis and avoids a division by zero.
  const double tx = std::abs(dx) < 1e-6 ? INFINITY : (b.w / 2) / std::abs(dx);
  const double ty = std::abs(dy) < 1e-6 ? INFINITY : (b.h / 2) / std::abs(dy);
  const double t = std::min(tx, ty);
  return {cx + dx * t, cy + dy * t};
}

// Measures t as a share of the route's length, not of its number of points. For (0,0), (10,0),
// (10,30) and t = 0.5, the total is 40 and 20 is to be walked: the first stretch uses 10, a third
// of the second uses the rest, giving (10, 10). The list must not be empty.
DiagramPoint pointAlong(const std::vector<DiagramPoint>& pts, double t) {
  double total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  double rest = t * total;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double len = std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    // The last stretch is taken even if rounding leaves slightly more than its length; the clamp
    // then ends at its far point.
    if (len >= rest || i + 1 == pts.size()) {
      const double f = len > 0 ? std::clamp(rest / len, 0.0, 1.0) : 0;
      return {pts[i - 1].x + (pts[i].x - pts[i - 1].x) * f, pts[i - 1].y + (pts[i].y - pts[i - 1].y) * f};
    }
    rest -= len;
  }
  return pts.back();
}

// Edge labels go where the painters put them: on the route, at the first of their spots that is
// free of the labels already placed. The layout must leave room for that away from the nodes.
TEST(Geometry, EdgeLabelsFindRoomOffTheNodes) {
  for (const char* f :
       {"architecture.mmd", "pipeline_lr.mmd", "edge_cases.mmd", "shop_classes.mmd", "sloppy_model_output.mmd"}) {
    SCOPED_TRACE(f);
    const DiagramLayout l = parseMermaid(diagram_test::fixture(f));
    std::vector<Rect> placed;
    for (const auto& e : l.edges) {
      if (e.label.empty()) continue;
      SCOPED_TRACE(e.label);
      std::vector<DiagramPoint> route = e.points;
      // The layout's route stops outside the boxes, so it is extended to both borders first. The
      // spots below are shares of this longer, painted route and would shift without the
      // extension.
      route.insert(route.begin(), borderPoint(box(l.nodes[e.from]), route.front()));
      route.push_back(borderPoint(box(l.nodes[e.to]), route.back()));
      // The label's box is its text width, capped at 120, plus 12 of padding: a text 50 wide takes
      // 62, and no label takes more than 132.
      const double w = std::min(textWidth(e.label, 10, FontWeight::medium), 120.0) + 12, h = 17;
      bool found = false;
      // The middle is tried first, then spots alternately before and after it.
      for (double t : {0.5, 0.38, 0.62, 0.28, 0.72, 0.2}) {
        const DiagramPoint c = pointAlong(route, t);
        const Rect r{c.x - w / 2, c.y - h / 2, w, h};
        bool clear = std::none_of(placed.begin(), placed.end(), [&](const Rect& o) { return o.overlaps(r, 0); });
        for (const auto& n : l.nodes) clear = clear && !r.overlaps(box(n), 0);
        if (clear) {
          // A placed label blocks the ones after it, so the result depends on the order of the
          // edges.
          placed.push_back(r);
          found = true;
          break;
        }
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST(Geometry, GroupsContainTheirNodesAndInnerGroups) {
  const DiagramLayout l = parseMermaid(diagram_test::generatedFlowchart("TB", 3, 5, 4));
  ASSERT_EQ(l.groups.size(), 3u);
  for (const auto& n : l.nodes) {
    // Grouped nodes are labelled "Service g.i" and loose ones "Loose i"; finding the prefix at
    // position 0 tells them apart. Loose nodes must lie in no group at all.
    if (n.label.rfind("Service ", 0) != 0) {
      for (const auto& g : l.groups) EXPECT_FALSE(box(g).contains(box(n))) << n.label << " in " << g.label;
      continue;
    }
    // The character after "Service " is the group number, 2 for "Service 2.4". This reads one
    // digit, so the generated source must have at most ten groups.
    const int group = n.label[8] - '0';
    EXPECT_TRUE(box(l.groups[group]).contains(box(n))) << n.label;
  }
  const DiagramLayout nested =
      parseMermaid("graph LR\n subgraph o [Outer]\n  subgraph i [Inner]\n   x\n  end\n  z\n end\n x --> z --> w");
  ASSERT_EQ(nested.groups.size(), 2u);
  // Groups are listed as they are opened, Outer before Inner, and nodes as they are named, x
  // before z.
  EXPECT_TRUE(box(nested.groups[0]).contains(box(nested.groups[1])));
  EXPECT_FALSE(box(nested.groups[1]).contains(box(nested.nodes[1])));  // z is in Outer only
}

// Each case gives the unit step expected from one node to the next, and the step between centres
// is projected onto it. For BT, centres at y = 200 and then 120 give (120 - 200) * -1 = 80, which
// passes the minimum of 20.
TEST(Geometry, DirectionOrdersAChain) {
  struct Case {
    const char* dir;
    double dx, dy;
  };
  for (const Case& c : {Case{"TB", 0, 1}, Case{"TD", 0, 1}, Case{"BT", 0, -1}, Case{"LR", 1, 0}, Case{"RL", -1, 0}}) {
    SCOPED_TRACE(c.dir);
    const DiagramLayout l = parseMermaid(std::string("graph ") + c.dir + "\n  a --> b --> c");
    for (int i = 0; i < 2; ++i) {
      const double ax = l.nodes[i].x + l.nodes[i].width / 2, ay = l.nodes[i].y + l.nodes[i].height / 2;
      const double bx = l.nodes[i + 1].x + l.nodes[i + 1].width / 2, by = l.nodes[i + 1].y + l.nodes[i + 1].height / 2;
      EXPECT_GT((bx - ax) * c.dx + (by - ay) * c.dy, 20);
    }
  }
}

TEST(Geometry, ALinkBackToAnEarlierNodeKeepsTheWrittenFlow) {
  // The push back to the phone closes a cycle; the phone must stay where the flow starts.
  const DiagramLayout l = parseMermaid(
      "graph LR\n subgraph clients [Clients]\n  web\n  phone\n end\n web --> lb\n phone --> lb\n lb --> svc\n svc -. "
      "push .-> phone");
  const auto right = [](const DiagramNode& n) { return n.x + n.width; };
  // Nodes follow their first mention: web is 0, phone 1, lb 2 and svc 3.
  EXPECT_LT(right(l.nodes[1]), l.nodes[2].x) << "phone left of lb";
  EXPECT_LT(right(l.nodes[2]), l.nodes[3].x) << "lb left of svc";
  ASSERT_EQ(l.groups.size(), 1u);
  EXPECT_LT(l.groups[0].x + l.groups[0].width, l.nodes[2].x) << "the group stays compact";
}

TEST(Geometry, ClassRelationsRankTheWrittenLeftClassFirst) {
  // Parents are written on the left of <|-- and end up above their children.
  const DiagramLayout l = parseMermaid("classDiagram\n  Animal <|-- Dog\n  Animal <|-- Cat\n  Dog *-- Tail");
  // Animal is 0, Dog 1, Cat 2 and Tail 3, so this and the next check follow one branch down three
  // ranks.
  EXPECT_LT(l.nodes[0].y + l.nodes[0].height, l.nodes[1].y);
  EXPECT_LT(l.nodes[1].y + l.nodes[1].height, l.nodes[3].y);
  // The relation still runs from the child to the parent, where its mark is drawn.
  EXPECT_EQ(l.edges[0].from, 1u);
  EXPECT_LE(box(l.nodes[0]).distanceTo(l.edges[0].points.back()), 16);
}

// The long message is appended to the fixture so that it is the last edge, which the final check
// relies on when it takes the back of the list.
TEST(Geometry, SequenceRowsColumnsAndLifelines) {
  const DiagramLayout l =
      parseMermaid(diagram_test::fixture("checkout_sequence.mmd") +
                   "\n  U->>DB: a rather long message label that needs a lot of room between lifelines");
  ASSERT_GE(l.nodes.size(), 2u);
  double lastY = 0;
  for (std::size_t i = 0; i < l.nodes.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(l.nodes[i - 1].x + l.nodes[i - 1].width, l.nodes[i].x) << "heads side by side";
    }
    EXPECT_EQ(l.nodes[i].y, l.nodes[0].y);
  }
  for (const auto& e : l.edges) {
    SCOPED_TRACE(e.label);
    ASSERT_GE(e.points.size(), 2u);
    const double fromX = l.nodes[e.from].x + l.nodes[e.from].width / 2;
    const double toX = l.nodes[e.to].x + l.nodes[e.to].width / 2;
    EXPECT_NEAR(e.points.front().x, fromX, 0.01);
    // The end may stop up to one unit beside the lifeline, while the start must sit on it.
    EXPECT_NEAR(e.points.back().x, toX, 1.01) << "the head touches the receiving lifeline";
    EXPECT_GT(e.points.front().y, l.nodes[e.from].y + l.nodes[e.from].height + 20);
    EXPECT_GE(e.points.front().y, lastY + 30) << "messages in rows, in source order";
    // Taken from the last point, not the first, so a message that ends lower than it starts pushes
    // the next row down as well.
    lastY = e.points.back().y;
    // Lifelines end 24 above the bottom; every message must fall on them.
    EXPECT_LT(lastY, l.height - 24);
    EXPECT_LE(e.points.back().x, l.width);
    // A message to oneself has no distance between lifelines, and one without a label needs no
    // room for text.
    if (e.from != e.to && !e.label.empty()) {
      EXPECT_GT(std::abs(toX - fromX), 60);
    }
  }
  const auto& longest = l.edges.back();
  EXPECT_GT(std::abs(longest.points.back().x - longest.points.front().x), 132);
}

TEST(Geometry, ManyGroupsWithLabelledLinksBothWays) {
  // Links back and forth between many one-node groups; once made the engine free memory twice.
  std::string src = "graph TD\n";
  for (int g = 0; g < 100; ++g) src += "  subgraph s" + std::to_string(g) + "\n    x" + std::to_string(g) + "\n  end\n";
  unsigned seed = 2;
  // A fixed seed gives the same sequence of numbers in every run. Unsigned arithmetic wraps by
  // definition, and the result lies between 0 and 99; the first call, from seed 2, gives 76.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) / 65536u % 100u; };
  for (int i = 0; i < 150; ++i) src += "  x" + std::to_string(next()) + " -->|l| x" + std::to_string(next()) + "\n";
  const DiagramLayout l = parseMermaid(src);
  EXPECT_EQ(l.nodes.size(), 100u);
  // Repeated links and links from a node to itself may come up, and each must still be kept as an
  // edge of its own.
  EXPECT_EQ(l.edges.size(), 150u);
  for (const auto& g : l.groups) EXPECT_GT(g.width, 0);
}

// The coordinates are compared exactly, without a tolerance: a second layout must repeat the first
// to the last bit.
TEST(Geometry, SameSourceSameLayout) {
  const std::string src = diagram_test::generatedFlowchart("LR", 3, 4, 3);
  const DiagramLayout a = parseMermaid(src), b = parseMermaid(src);
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    EXPECT_EQ(a.nodes[i].x, b.nodes[i].x);
    EXPECT_EQ(a.nodes[i].y, b.nodes[i].y);
  }
}

TEST(Geometry, LayoutFromSeveralThreadsAtOnce) {
  const std::string src = diagram_test::generatedFlowchart("TB", 2, 4, 2);
  const std::size_t expected = parseMermaid(src).nodes.size();
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own slot, and the slots are read after the joins, so no lock
      // is needed. t is captured by value because the loop changes it while threads run.
      for (int k = 0; k < 10; ++k) counts[t] = parseMermaid(src).nodes.size();
    });
  for (auto& t : threads) t.join();
  for (auto c : counts) EXPECT_EQ(c, expected);
}

}  // namespace
