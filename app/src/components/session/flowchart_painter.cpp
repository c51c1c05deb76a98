/*
 * Paints an architecture diagram in layers: groups at the back, then edges with their arrow heads,
 * then nodes, and edge labels on top. The first draw works out node outlines, emphasis and edge
 * routes in geometry() and keeps them, and later draws paint from that stored result. The store is
 * not refreshed when the layout or the selection changes, so either change needs a new painter.
 * Its edges point into the layout, which therefore has to stay alive and unmodified as long as the
 * painter does.
 */
#include "components/session/flowchart_painter.h"

#include "components/session/diagram_shapes.h"

#include <QPainter>

#include <algorithm>

using namespace diagram;

namespace {

QRectF boxOf(const native::DiagramNode& n) { return {n.x, n.y, n.width, n.height}; }

void paintGroup(const DiagramPainter& self, QPainter& p, const native::DiagramGroup& g) {
  p.setPen(QPen(withAlpha(AppPalette::hud().border, 0.6), 1));
  p.setBrush(withAlpha(AppPalette::hud().overlay, 0.05));
  p.drawRoundedRect(QRectF(g.x, g.y, g.width, g.height), 14, 14);
  self.text(p, g.label, AppPalette::hud().textTertiary, 10, g.width - 20, {.align = Qt::AlignLeft, .weight = 600})
      .paint(p, QPointF(g.x + 10, g.y + 3));
}

double borderWidth(NodeEmphasis e) {
  if (e == NodeEmphasis::selected) return 2.2;
  if (e == NodeEmphasis::upstream || e == NodeEmphasis::downstream) return 1.8;
  return 1.4;
}

// The path and the emphasis come from the stored geometry, while box, label and shape are read
// from the node itself, so all of them must belong to the same index.
void paintNode(const DiagramPainter& self, QPainter& p, const native::DiagramNode& n, const QPainterPath& path,
               NodeEmphasis e) {
  const QColor border = FlowchartPainter::borderColor(n.shape, e);
  const double width = borderWidth(e);
  p.setBrush(withAlpha(AppPalette::hud().surfaceHigh, e == NodeEmphasis::faded ? 0.45 : 0.92));
  p.setPen(QPen(border, width));
  p.drawPath(path);
  const bool cylinder = n.shape == native::NodeShape::cylinder;
  // The outline has just the upper half of the top ellipse. Drawing the whole ellipse without a
  // fill adds the front half of the rim, and the label below moves down 4 to clear it.
  if (cylinder) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(n.x, n.y, n.width, 16));
  }
  self.text(p, n.label, withAlpha(AppPalette::hud().textPrimary, e == NodeEmphasis::faded ? 0.32 : 1), 12, n.width - 18,
            {.maxLines = 2, .weight = 600})
      .paintCentred(p, boxOf(n).center() + QPointF(0, cylinder ? 4 : 0));
}

}  // namespace

QPainterPath FlowchartPainter::shapePath(const native::DiagramNode& n) {
  QPainterPath path;
  const QRectF r = boxOf(n);
  switch (n.shape) {
    case native::NodeShape::rect:
      path.addRoundedRect(r, 10, 10);
      break;
    case native::NodeShape::rounded:
      // A radius of half the height turns the short sides into half circles: a box 40 high gets a
      // radius of 20.
      path.addRoundedRect(r, r.height() / 2, r.height() / 2);
      break;
    case native::NodeShape::cylinder:
      // The sides stop 8 from the top and bottom, half the height of the 16-high arc boxes, so the
      // arcs meet them without a step. Qt counts angles counter-clockwise from three o'clock: 180
      // by -180 runs from the left over the top to the right, and 0 by -180 from the right under
      // the bottom back to the left.
      path.moveTo(r.left(), r.top() + 8);
      path.arcTo(QRectF(r.left(), r.top(), r.width(), 16), 180, -180);
      path.lineTo(r.right(), r.bottom() - 8);
      path.arcTo(QRectF(r.left(), r.bottom() - 16, r.width(), 16), 0, -180);
      path.closeSubpath();
      break;
    case native::NodeShape::diamond:
      path.moveTo(r.center().x(), r.top());
      path.lineTo(r.right(), r.center().y());
      path.lineTo(r.center().x(), r.bottom());
      path.lineTo(r.left(), r.center().y());
      path.closeSubpath();
      break;
  }
  return path;
}

// Emphasis is decided before shape, and plain is the one that falls through to the shape colours.
// A faded diamond therefore gets the faded border, not the gold one.
QColor FlowchartPainter::borderColor(native::NodeShape shape, NodeEmphasis e) {
  switch (e) {
    case NodeEmphasis::selected:
      return AppPalette::hud().textPrimary;
    case NodeEmphasis::upstream:
      return AppPalette::hud().gold;
    case NodeEmphasis::downstream:
      return AppPalette::hud().accentBright;
    case NodeEmphasis::faded:
      return withAlpha(AppPalette::hud().border, 0.55);
    case NodeEmphasis::plain:
      break;
  }
  switch (shape) {
    case native::NodeShape::rounded:
    case native::NodeShape::cylinder:
      return withAlpha(AppPalette::hud().accentBright, 0.75);
    case native::NodeShape::diamond:
      return withAlpha(AppPalette::hud().gold, 0.75);
    case native::NodeShape::rect:
      break;
  }
  return AppPalette::hud().border;
}

const FlowchartPainter::Geometry& FlowchartPainter::geometry() const {
  if (geometry_) return *geometry_;
  const native::DiagramLayout& l = *layout_;
  const std::size_t count = l.nodes.size();
  Geometry g;
  std::vector<QRectF> boxes;
  boxes.reserve(count);
  for (const auto& n : l.nodes) {
    boxes.push_back(boxOf(n));
    g.shapes.push_back(shapePath(n));
  }
  const std::optional<int> sel = validSelection(l, selected_);
  const DiagramNeighbours neighbours = sel ? DiagramNeighbours::of(l, *sel) : DiagramNeighbours{};
  for (std::size_t i = 0; i < count; ++i) g.emphasis.push_back(nodeEmphasis(static_cast<int>(i), sel, neighbours));
  g.edges.reserve(l.edges.size());
  for (const auto& e : l.edges) {
    // An edge with an end outside the node list is dropped here, because both ends index the boxes
    // further down. With 3 nodes, an edge to index 3 is skipped.
    if (e.from >= count || e.to >= count) continue;
    g.edges.push_back({&e, edgeEmphasis(e, sel), {}, {}});
  }
  // Edges of higher rank come later and so are painted over the others. The stable sort keeps
  // edges of equal rank in layout order.
  std::stable_sort(g.edges.begin(), g.edges.end(),
                   [](const Edge& a, const Edge& b) { return drawingRank(a.emphasis) < drawingRank(b.emphasis); });
  // Routes are filled in after the sort, so sorting moves entries whose route and line are still
  // empty.
  for (Edge& d : g.edges) {
    d.route = edgeRoute(boxes[d.edge->from], boxes[d.edge->to], *d.edge);
    d.line = routePath(d.route, d.edge->dashed);
  }
  geometry_ = std::move(g);
  return *geometry_;
}

void FlowchartPainter::draw(QPainter& p, QSizeF) const {
  if (!layout_) return;
  const native::DiagramLayout& l = *layout_;
  const Geometry& g = geometry();
  for (const auto& group : l.groups) paintGroup(*this, p, group);
  for (const Edge& d : g.edges) {
    paintRoutePath(p, d.line, d.emphasis);
    // The head sits on the last point of the route, so a route must hold at least one point.
    paintArrowHead(p, d.route.back(), edgeColor(d.emphasis), approachAngle(d.route),
                   isHighlighted(d.emphasis) ? 11 : 9);
  }
  for (std::size_t i = 0; i < l.nodes.size(); ++i) paintNode(*this, p, l.nodes[i], g.shapes[i], g.emphasis[i]);
  std::vector<QRectF> placed;
  // Labels go in reverse drawing order, so the highest-ranked edges place theirs first. The one
  // list of placed labels is handed to each call of this paint.
  for (auto it = g.edges.rbegin(); it != g.edges.rend(); ++it)
    if (!it->edge->label.isEmpty())
      paintEdgeLabel(p, it->route, edgeLabelText(p, it->edge->label, it->emphasis), it->emphasis, placed);
}
