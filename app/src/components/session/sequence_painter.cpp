/*
 * Paints a laid-out sequence diagram in layers: lifelines, messages with their arrow heads,
 * participants, and labels on top. The selection gives each message an emphasis, which decides its
 * colour and its place in the drawing order. Messages are collected once with emphasis and points,
 * then drawn in rank order, while their labels are placed in the reverse order.
 */
#include "components/session/sequence_painter.h"

#include "components/session/diagram_shapes.h"

#include <QPainter>

#include <algorithm>

using namespace diagram;

namespace {

// The middle comes first, then steps of 0.06 to either side: 0.44 and 0.56, then 0.38 and 0.62.
const std::vector<double> kMessageSpots{0.5, 0.44, 0.56, 0.38, 0.62};

void paintLifeline(QPainter& p, const native::DiagramNode& n, double bottom, bool selected) {
  const double x = n.x + n.width / 2;
  QPainterPath line(QPointF(x, n.y + n.height));
  line.lineTo(x, bottom);
  p.setBrush(Qt::NoBrush);
  // The pen is solid because dashify() breaks up the path itself, and flat caps do not lengthen
  // the dashes into the gaps.
  p.setPen(QPen(selected ? withAlpha(AppPalette::hud().textPrimary, 0.7) : AppPalette::hud().border,
                selected ? 1.6 : 1.1, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(dashify(line));
}

void paintParticipant(const DiagramPainter& self, QPainter& p, const native::DiagramNode& n, bool selected,
                      bool dimmed) {
  const QRectF r(n.x, n.y, n.width, n.height);
  p.setBrush(withAlpha(AppPalette::hud().surfaceHigh, dimmed ? 0.5 : 0.95));
  p.setPen(selected ? QPen(AppPalette::hud().textPrimary, 2.2)
                    : QPen(dimmed ? withAlpha(AppPalette::hud().border, 0.55)
                                  : withAlpha(AppPalette::hud().accentBright, 0.7),
                           1.4));
  p.drawRoundedRect(r, 8, 8);
  // The centred text is 14 narrower than the box, which leaves at least 7 free on each side.
  self.text(p, n.label, withAlpha(AppPalette::hud().textPrimary, dimmed ? 0.35 : 1), 12, n.width - 14,
            {.maxLines = 2, .weight = 600})
      .paintCentred(p, r.center());
}

}  // namespace

void SequencePainter::draw(QPainter& p, QSizeF) const {
  if (!layout_) return;
  const native::DiagramLayout& l = *layout_;
  const std::optional<int> sel = validSelection(l, selected_);

  for (std::size_t i = 0; i < l.nodes.size(); ++i)
    paintLifeline(p, l.nodes[i], l.height - 24, sel && *sel == static_cast<int>(i));

  struct Drawn {
    const native::DiagramEdge* edge;
    EdgeEmphasis emphasis;
    Route points;
  };
  std::vector<Drawn> drawn;
  drawn.reserve(l.edges.size());
  for (const auto& e : l.edges) drawn.push_back({&e, edgeEmphasis(e, sel), pointsOf(e)});
  // Stable, so messages of equal rank keep the layout's order.
  std::stable_sort(drawn.begin(), drawn.end(),
                   [](const Drawn& a, const Drawn& b) { return drawingRank(a.emphasis) < drawingRank(b.emphasis); });
  for (const Drawn& d : drawn) {
    // A line and its arrow's angle need two points; a message with just one can still get its
    // label below.
    if (d.points.size() < 2) continue;
    paintRoute(p, d.points, d.emphasis, d.edge->dashed);
    const QColor c = edgeColor(d.emphasis);
    const double a = approachAngle(d.points);
    if (d.edge->kind == native::EdgeKind::reply)
      paintOpenArrowHead(p, d.points.back(), c, a);
    else
      paintArrowHead(p, d.points.back(), c, a, isHighlighted(d.emphasis) ? 11 : 9);
  }

  for (std::size_t i = 0; i < l.nodes.size(); ++i) {
    const bool selected = sel && *sel == static_cast<int>(i);
    // With nothing selected no participant is dimmed; with number 2 selected, all but number 2
    // are.
    paintParticipant(*this, p, l.nodes[i], selected, sel && !selected);
  }

  // Going backwards, the message drawn last, and so on top, places its label first, while this
  // list is still empty.
  std::vector<QRectF> placed;
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    // A message without points has nowhere to put its label.
    if (it->edge->label.isEmpty() || it->points.empty()) continue;
    paintEdgeLabel(p, it->points, edgeLabelText(p, it->edge->label, it->emphasis), it->emphasis, placed, kMessageSpots);
  }
}
