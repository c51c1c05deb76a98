/*
 * Paints a laid-out class diagram in three passes: relations with their end marks, then the class
 * boxes over them, then the texts of the relations on top. draw computes each route once, after
 * sorting by emphasis, and reuses it for the labels. The selection settles the emphasis of edges
 * and boxes alike; without a valid one everything is drawn plain. Positions and sizes come from
 * the layout, while the offsets inside a box are fixed here.
 */
#include "components/session/class_painter.h"

#include "components/session/diagram_shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace diagram;

namespace {

QRectF boxOf(const native::DiagramNode& n) { return {n.x, n.y, n.width, n.height}; }

// The mark sits on the last point of the route, which must not be empty. Inheritance and
// realization share a head, since the dash of the line comes from the edge's own flag in draw. A
// kind added without a case here gets no mark.
void paintEndMark(QPainter& p, native::EdgeKind kind, const Route& r, const QColor& c) {
  const QPointF tip = r.back();
  const double a = approachAngle(r);
  switch (kind) {
    case native::EdgeKind::flow:
    case native::EdgeKind::reply:
      paintArrowHead(p, tip, c, a);
      break;
    case native::EdgeKind::inheritance:
    case native::EdgeKind::realization:
      paintUmlHead(p, tip, c, false, false, a);
      break;
    case native::EdgeKind::composition:
      paintUmlHead(p, tip, c, true, true, a);
      break;
    case native::EdgeKind::aggregation:
      paintUmlHead(p, tip, c, true, false, a);
      break;
    case native::EdgeKind::association:
    case native::EdgeKind::dependency:
      paintOpenArrowHead(p, tip, c, a);
      break;
    case native::EdgeKind::link:
      break;
  }
}

void paintClass(const DiagramPainter& self, QPainter& p, const native::DiagramNode& n, NodeEmphasis e) {
  const bool faded = e == NodeEmphasis::faded;
  const QColor border = e == NodeEmphasis::selected     ? AppPalette::hud().textPrimary
                        : e == NodeEmphasis::upstream   ? AppPalette::hud().gold
                        : e == NodeEmphasis::downstream ? AppPalette::hud().accentBright
                        : faded                         ? withAlpha(AppPalette::hud().border, 0.55)
                                                        : AppPalette::hud().border;
  const double width = e == NodeEmphasis::selected                                      ? 2.2
                       : (e == NodeEmphasis::upstream || e == NodeEmphasis::downstream) ? 1.8
                                                                                        : 1.4;
  const QRectF r = boxOf(n);
  QPainterPath outline;
  outline.addRoundedRect(r, 8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(AppPalette::hud().surfaceHigh, faded ? 0.45 : 0.94));
  p.drawPath(outline);
  const bool members = !n.members.empty();
  if (members) {
    p.save();
    // The band is a plain rectangle, so the clip keeps its corners inside the rounded outline.
    // IntersectClip respects a clip already set, and restore ends this one before the border is
    // drawn.
    p.setClipPath(outline, Qt::IntersectClip);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 34), withAlpha(AppPalette::hud().overlay, 0.05));
    p.restore();
  }
  p.setPen(QPen(border, width));
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
  self.text(p, n.label, withAlpha(AppPalette::hud().textPrimary, faded ? 0.32 : 1), 12.5, r.width() - 14,
            {.weight = 700})
      .paintCentred(p, QPointF(r.center().x(), r.top() + 17));
  if (!members) return;

  const QPen divider(faded ? AppPalette::hud().hairline : withAlpha(AppPalette::hud().border, 0.9), 1, Qt::SolidLine,
                     Qt::FlatCap);
  p.setPen(divider);
  p.drawLine(QPointF(r.left(), r.top() + 34), QPointF(r.right(), r.top() + 34));
  bool methodsDivided = false;
  const QColor text = withAlpha(AppPalette::hud().textSecondary, faded ? 0.32 : 1);
  const double maxWidth = std::max(r.width() - 20, 1.0);
  for (std::size_t i = 0; i < n.members.size(); ++i) {
    const native::DiagramMember& m = n.members[i];
    // The first method starts the second compartment, so fields must come before methods in the
    // list. With two fields, i is 2: the line lies 74 below the box top and the method's text
    // starts at 79.
    if (m.isMethod && !methodsDivided) {
      methodsDivided = true;
      const double y = r.top() + 38 + 18.0 * static_cast<double>(i);
      p.setPen(divider);
      p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    self.text(p, m.text, text, 10.5, maxWidth, {.align = Qt::AlignLeft})
        .paint(p, QPointF(r.left() + 10, r.top() + 43 + 18.0 * static_cast<double>(i)));
  }
}

// Puts the text 20 along the route from its end and 20 / 2.2, about 9, to the side. For a route
// from (100, 50) to (200, 50) the start text is centred at about (120, 59) and the end text at
// (180, 41), as the direction is reversed there.
void paintCardinality(const DiagramPainter& self, QPainter& p, const Route& r, const QString& text, EdgeEmphasis e,
                      bool atStart) {
  if (text.isEmpty() || r.size() < 2) return;
  const QPointF a = atStart ? r[0] : r.back();
  const QPointF next = atStart ? r[1] : r[r.size() - 2];
  const QPointF d = next - a;
  const double len = std::hypot(d.x(), d.y());
  // Points that nearly coincide give no usable direction to divide by, so the text is left out.
  if (len < 1) return;
  const QPointF u = d * (20 / len);
  const QPointF v = QPointF(-u.y(), u.x()) / 2.2;
  self.text(p, text, withAlpha(AppPalette::hud().textSecondary, e == EdgeEmphasis::faded ? 0.3 : 0.95), 9.5, 40)
      .paintCentred(p, a + u + v);
}

}  // namespace

void ClassPainter::draw(QPainter& p, QSizeF) const {
  if (!layout_) return;
  const native::DiagramLayout& l = *layout_;
  const std::size_t count = l.nodes.size();
  std::vector<QRectF> boxes;
  boxes.reserve(count);
  for (const auto& n : l.nodes) boxes.push_back(boxOf(n));
  const std::optional<int> sel = validSelection(l, selected_);
  const DiagramNeighbours neighbours = sel ? DiagramNeighbours::of(l, *sel) : DiagramNeighbours{};

  struct Drawn {
    const native::DiagramEdge* edge;
    EdgeEmphasis emphasis;
    Route route;
  };
  std::vector<Drawn> drawn;
  // The boxes are indexed by these ends, so an edge naming a node outside the layout is skipped.
  for (const auto& e : l.edges)
    if (e.from < count && e.to < count) drawn.push_back({&e, edgeEmphasis(e, sel), {}});
  // Higher ranks come last and so lie on top; the stable sort keeps the layout's order among
  // equals.
  std::stable_sort(drawn.begin(), drawn.end(),
                   [](const Drawn& a, const Drawn& b) { return drawingRank(a.emphasis) < drawingRank(b.emphasis); });
  for (Drawn& d : drawn) {
    d.route = edgeRoute(boxes[d.edge->from], boxes[d.edge->to], *d.edge);
    paintRoute(p, d.route, d.emphasis, d.edge->dashed);
    paintEndMark(p, d.edge->kind, d.route, edgeColor(d.emphasis));
  }

  for (std::size_t i = 0; i < count; ++i)
    paintClass(*this, p, l.nodes[i], nodeEmphasis(static_cast<int>(i), sel, neighbours));

  std::vector<QRectF> placed;
  // The reverse walk gives the labels of emphasised edges the first turn, with one placed list
  // shared by the calls.
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    if (!it->edge->label.isEmpty())
      paintEdgeLabel(p, it->route, edgeLabelText(p, it->edge->label, it->emphasis), it->emphasis, placed);
    paintCardinality(*this, p, it->route, it->edge->tailLabel, it->emphasis, true);
    paintCardinality(*this, p, it->route, it->edge->headLabel, it->emphasis, false);
  }
}
