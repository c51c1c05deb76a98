// Small layouts built by hand, and the native core's real layouts of the kept Mermaid samples.
#pragma once

#include "native/api.h"
#include "native/core_lib.h"

#include "test_loop.h"

#include <QFile>
#include <QString>

#include <utility>
#include <vector>

namespace diagram_view_test {

// Supplies layouts to the diagram tests in two ways: graph builds simple ones through node, edge
// and layoutOf, without the core, and realLayout has the core parse a sample read from disk. The
// core is initialised on first need and then shared by later callers.
inline void initCore() {
  if (!native::CoreLib::instance().isInitialised()) testing_support::runTask(native::CoreLib::instance().init());
}

inline QString sample(const QString& name) {
  const char* dir = std::getenv("VANTRELLE_TEST_DATA");
  // Without the variable the path is relative, so it depends on the working directory. A file that
  // cannot be opened gives an empty string, not an error.
  QFile f(QString::fromLocal8Bit(dir ? dir : "tests/data") + QStringLiteral("/diagram/") + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// The core's layout of a kept sample.
inline native::DiagramLayout realLayout(const QString& name) {
  initCore();
  return native::parseMermaid(sample(name));
}

// x and y are the top left corner, not the centre.
inline native::DiagramNode node(double x, double y, double w, double h, QString label = {},
                                native::NodeShape shape = native::NodeShape::rect) {
  native::DiagramNode n;
  n.label = std::move(label);
  n.shape = shape;
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  return n;
}

// Empty points mean no waypoints: a flowchart edge then runs straight between the boxes, while a
// sequence message draws nothing.
inline native::DiagramEdge edge(std::uint32_t from, std::uint32_t to, std::vector<native::DiagramPoint> points = {},
                                QString label = {}, bool dashed = false,
                                native::EdgeKind kind = native::EdgeKind::flow) {
  native::DiagramEdge e;
  e.from = from;
  e.to = to;
  e.points = std::move(points);
  e.label = std::move(label);
  e.dashed = dashed;
  e.kind = kind;
  return e;
}

// Size and indices are taken as given, so a test can build edges to nodes that do not exist.
inline native::DiagramLayout layoutOf(std::vector<native::DiagramNode> nodes, std::vector<native::DiagramEdge> edges,
                                      double width, double height,
                                      native::DiagramKind kind = native::DiagramKind::flowchart,
                                      std::vector<native::DiagramGroup> groups = {}) {
  native::DiagramLayout l;
  l.kind = kind;
  l.nodes = std::move(nodes);
  l.edges = std::move(edges);
  l.groups = std::move(groups);
  l.width = width;
  l.height = height;
  return l;
}

// n boxes of 40 × 20 in a row, 60 apart, joined by the given edges.
inline native::DiagramLayout graph(int n, std::vector<std::pair<std::uint32_t, std::uint32_t>> links) {
  std::vector<native::DiagramNode> nodes;
  // The 60 is between left sides, which leaves gaps of 20: three boxes start at 10, 70 and 130.
  for (int i = 0; i < n; ++i) nodes.push_back(node(10 + 60.0 * i, 10, 40, 20, QStringLiteral("N%1").arg(i)));
  std::vector<native::DiagramEdge> edges;
  for (auto [a, b] : links) edges.push_back(edge(a, b));
  return layoutOf(std::move(nodes), std::move(edges), 20 + 60.0 * n, 40);
}

}  // namespace diagram_view_test
