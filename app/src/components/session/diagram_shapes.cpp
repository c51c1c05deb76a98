/*
 * Turns layout geometry and text into strokes for the diagram painters. An edge's waypoints gain
 * their border ends in edgeRoute, become a curve in smoothPath, may be cut into dashes, and are
 * stroked by paintRoutePath; the heads are drawn separately from a tip and an angle. Text is
 * measured and shaped in layoutText, after which TextBlock::paint merely draws the stored glyph
 * runs. Labels keep apart through the `placed` list that the caller passes from one paintEdgeLabel
 * call to the next, so labels painted earlier get first choice of spot.
 */
#include "components/session/diagram_shapes.h"

#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace diagram {

// Replaces the colour's alpha rather than multiplying it, so a colour that was already translucent
// loses its old value.
QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QFont diagramFont(double size, int weight, const QPaintDevice* device) {
  // A function-local static registers the fonts once, before the first font is built, even when
  // two threads paint their first text at the same time.
  static const bool registered = registerAppFonts();
  Q_UNUSED(registered);
  QFont f(QStringList{QStringLiteral("Geist"), QStringLiteral("Inter")});
  const double dpi = device ? device->logicalDpiY() : 96.0;
  // At 96 dpi a size of 12 becomes 9 points, which the device turns back into 12 pixels.
  f.setPointSizeF(size * 72.0 / dpi);  // sizes are logical pixels of the device painted on
  f.setWeight(static_cast<QFont::Weight>(weight));
  // Without hinting the glyphs are not fitted to the pixel grid, so text laid out at scale 1 keeps
  // its proportions when a painter scales it.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

namespace {

const QChar kEllipsis(0x2026);

// The cut last line: as much of the rest as fits, always ending in "…".
QString elideLast(const QFontMetricsF& fm, const QString& line, const QString& rest, double width) {
  // The rest can fit whole although lines were cut, because its line breaks have become spaces:
  // "a" and "b" on two lines with one allowed give "a b", which comes back without the mark. The
  // shown line is then shortened until the mark fits, here giving "a…".
  QString e = fm.elidedText(rest, Qt::ElideRight, width);
  if (e.endsWith(kEllipsis)) return e;
  QString cut = line;
  while (!cut.isEmpty() && fm.horizontalAdvance(cut + kEllipsis) > width) cut.chop(1);
  return cut + kEllipsis;
}

}  // namespace

// Works in two passes: the first finds where the lines break, the second trims or elides each
// shown line and shapes it alone. `lines`, `lineWidths` and `runs` grow together, since paint uses
// one index for all three.
TextBlock layoutText(const QPaintDevice* device, const QString& text, const QColor& color, double size, double maxWidth,
                     TextOptions options) {
  TextBlock b;
  b.font = diagramFont(size, options.weight, device);
  b.color = color;
  b.align = options.align;
  b.lineHeight = size * 1.2;
  const double width = std::max(1.0, maxWidth);
  const int maxLines = std::max(1, options.maxLines);
  QPaintDevice* dev = const_cast<QPaintDevice*>(device);
  const QFontMetricsF fm = dev ? QFontMetricsF(b.font, dev) : QFontMetricsF(b.font);
  b.ascent = fm.ascent();
  b.descent = fm.descent();

  QString s = text;
  // QTextLayout breaks at the line separator, not at a newline. One character replaces one
  // character, so the spans found below still index `s` correctly.
  s.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout tl(s, b.font, dev);
  QTextOption o;
  // A word wider than the line is broken inside rather than left to run past the width.
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  tl.setTextOption(o);
  struct Span {
    int start, length;
  };
  std::vector<Span> spans;
  tl.beginLayout();
  for (;;) {
    QTextLine line = tl.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    spans.push_back({line.textStart(), line.textLength()});
    // One line beyond the limit is enough to know that text was cut; a long text is not laid out
    // to its end.
    if (static_cast<int>(spans.size()) > maxLines) break;
  }
  tl.endLayout();

  const bool cut = static_cast<int>(spans.size()) > maxLines;
  const int shown = std::min(static_cast<int>(spans.size()), maxLines);
  for (int i = 0; i < shown; ++i) {
    QString line = s.mid(spans[i].start, spans[i].length);
    line.remove(QChar::LineSeparator);
    if (cut && i == shown - 1) {
      // The rest starts at the last shown line, not after it, so eliding can fill the line with
      // part of the word that wrapping had moved down.
      QString rest = s.mid(spans[i].start);
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      line = elideLast(fm, line.trimmed(), rest.trimmed(), width);
    } else {
      while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    }
    // The cap keeps the block within the width even where a lone "…" is wider than it.
    const double w = std::min(fm.horizontalAdvance(line), width);
    // The finished line is shaped again because trimming and eliding may have changed the text the
    // first pass measured.
    QTextLayout shaped(line, b.font, dev);
    shaped.beginLayout();
    shaped.createLine();
    shaped.endLayout();
    b.runs.push_back(shaped.glyphRuns());
    b.lines << line;
    b.lineWidths.push_back(w);
    b.width = std::max(b.width, w);
  }
  // A block has at least one line, so its height is never zero and callers need no case for an
  // empty one.
  if (b.lines.isEmpty()) {
    b.lines << QString();
    b.lineWidths.push_back(0);
    b.runs.emplace_back();
  }
  b.height = b.lineHeight * b.lines.size();
  return b;
}

void TextBlock::paint(QPainter& p, QPointF topLeft) const {
  p.setPen(color);
  // Centres ascent plus descent within the line height. It can be negative: a line height of 12
  // and a font 13 tall give -0.5, moving the glyphs up a little.
  const double lead = (lineHeight - (ascent + descent)) / 2;
  for (int i = 0; i < lines.size(); ++i) {
    double x = topLeft.x();
    // Lines align within the block's own width, that of its widest line, not within the maximum
    // width given to layoutText.
    if (align & Qt::AlignHCenter)
      x += (width - lineWidths[i]) / 2;
    else if (align & Qt::AlignRight)
      x += width - lineWidths[i];
    // Glyph positions are relative to the line's top, the baseline at the ascent.
    for (const QGlyphRun& run : runs[i]) p.drawGlyphRun(QPointF(x, topLeft.y() + i * lineHeight + lead), run);
  }
}

// Finds how far to stretch the vector from the centre until it meets a vertical side (tx) and a
// horizontal one (ty); the smaller is met first. For a 100 by 40 box centred on (0, 0) and the
// point (100, 20), tx is 0.5 and ty is 1, giving (50, 10). A point inside the box gives a factor
// above 1 and still lands on the border.
QPointF borderPoint(const QRectF& box, QPointF point) {
  const QPointF c = box.center();
  const double dx = point.x() - c.x(), dy = point.y() - c.y();
  if (std::abs(dx) < 1e-6 && std::abs(dy) < 1e-6) return c;
  const double inf = std::numeric_limits<double>::infinity();
  // A direction with no movement never meets that pair of sides; infinity makes the other one win
  // and avoids dividing by zero.
  const double tx = std::abs(dx) < 1e-6 ? inf : (box.width() / 2) / std::abs(dx);
  const double ty = std::abs(dy) < 1e-6 ? inf : (box.height() / 2) / std::abs(dy);
  const double t = std::min(tx, ty);
  return {c.x() + dx * t, c.y() + dy * t};
}

Route pointsOf(const native::DiagramEdge& edge) {
  Route r;
  // Room for the two border points edgeRoute adds.
  r.reserve(edge.points.size() + 2);
  for (const auto& pt : edge.points) r.emplace_back(pt.x, pt.y);
  return r;
}

Route edgeRoute(const QRectF& from, const QRectF& to, const native::DiagramEdge& edge) {
  Route r = pointsOf(edge);
  if (r.empty()) return {borderPoint(from, to.center()), borderPoint(to, from.center())};
  // Both ends are computed before the insertion, after which r.front() would be the border point
  // itself.
  const QPointF first = borderPoint(from, r.front()), last = borderPoint(to, r.back());
  r.insert(r.begin(), first);
  r.push_back(last);
  return r;
}

// Inner waypoints are control points, so the curve bends toward them without touching them. With
// (0,0), (10,0), (10,10), (20,10) it curves to (10,5), then to (15,10), and ends in a straight
// line to (20,10). That straight end keeps the direction approachAngle reports.
QPainterPath smoothPath(const Route& points) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  if (points.size() == 1) return path;
  if (points.size() == 2) {
    path.lineTo(points[1]);
    return path;
  }
  for (std::size_t i = 1; i + 1 < points.size(); ++i) path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
  path.lineTo(points.back());
  return path;
}

QPainterPath dashify(const QPainterPath& path) {
  constexpr double kDash = 6, kPeriod = 11;
  QPainterPath out;
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    if (poly.size() < 2) continue;
    std::vector<double> at(poly.size(), 0);  // distance of each vertex from the contour's start
    for (int i = 1; i < poly.size(); ++i) at[i] = at[i - 1] + QLineF(poly[i - 1], poly[i]).length();
    const double length = at.back();
    auto pointAt = [&](int seg, double d) {
      const double len = at[seg + 1] - at[seg];
      const double f = len > 0 ? (d - at[seg]) / len : 0;
      return poly[seg] + (poly[seg + 1] - poly[seg]) * f;
    };
    int seg = 0;
    // A contour of length 25 gets dashes at 0 to 6, 11 to 17 and 22 to 25, the last cut at the
    // end. Since `d` only grows, `seg` moves forward and is never reset within a contour.
    for (double d = 0; d < length; d += kPeriod) {
      const double end = std::min(d + kDash, length);
      while (seg + 2 < poly.size() && at[seg + 1] <= d) ++seg;
      out.moveTo(pointAt(seg, d));
      // Vertices inside the dash are added to it, so that it follows a bend instead of cutting the
      // corner.
      while (seg + 2 < poly.size() && at[seg + 1] < end) {
        ++seg;
        out.lineTo(poly[seg]);
      }
      out.lineTo(pointAt(seg, end));
    }
  }
  return out;
}

// `t` is a share of the length of the straight legs, not of the smoothed curve. For (0,0), (10,0),
// (10,30) and 0.5, 20 of 40 must be covered: the first leg uses 10, and the other 10 lead to
// (10,10).
QPointF pointAlong(const Route& points, double t) {
  if (points.empty()) return {};
  if (points.size() < 2) return points.back();
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += QLineF(points[i - 1], points[i]).length();
  double rest = t * total;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double len = QLineF(points[i - 1], points[i]).length();
    // The last leg takes whatever remains, so rounding or a `t` above 1 ends on the last point.
    if (len >= rest || i + 1 == points.size()) {
      const double f = len > 0 ? std::clamp(rest / len, 0.0, 1.0) : 0.0;
      return points[i - 1] + (points[i] - points[i - 1]) * f;
    }
    rest -= len;
  }
  return points.back();
}

// Direction of the last leg in radians; with y pointing down, positive angles turn clockwise on
// screen.
double approachAngle(const Route& points) {
  if (points.size() < 2) return 0;
  const QPointF a = points[points.size() - 2], b = points.back();
  return std::atan2(b.y() - a.y(), b.x() - a.x());
}

QColor edgeColor(EdgeEmphasis emphasis) {
  switch (emphasis) {
    case EdgeEmphasis::incoming:
      return AppPalette::hud().gold;
    case EdgeEmphasis::outgoing:
      return AppPalette::hud().accentBright;
    case EdgeEmphasis::faded:
      return withAlpha(AppPalette::hud().textTertiary, 0.18);
    case EdgeEmphasis::plain:
      break;
  }
  return AppPalette::hud().textTertiary;
}

QPainterPath routePath(const Route& route, bool dashed) {
  QPainterPath path = smoothPath(route);
  return dashed ? dashify(path) : path;
}

void paintRoute(QPainter& p, const Route& route, EdgeEmphasis emphasis, bool dashed) {
  paintRoutePath(p, routePath(route, dashed), emphasis);
}

void paintRoutePath(QPainter& p, const QPainterPath& path, EdgeEmphasis emphasis) {
  const QColor c = edgeColor(emphasis);
  p.setBrush(Qt::NoBrush);
  if (isHighlighted(emphasis)) {
    // The wide translucent halo goes first, so that the line itself lies on top of it.
    p.setPen(QPen(withAlpha(c, 0.22), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  }
  p.setPen(QPen(c, isHighlighted(emphasis) ? 2.4 : 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}

namespace {
// Radians on each side of the axis, about 24 degrees.
constexpr double kHalfOpening = 0.42;
QPointF back(QPointF tip, double length, double angle) {
  return tip - length * QPointF(std::cos(angle), std::sin(angle));
}
}  // namespace

void paintArrowHead(QPainter& p, QPointF tip, const QColor& color, double angle, double length) {
  const QPolygonF head{tip, back(tip, length, angle - kHalfOpening), back(tip, length, angle + kHalfOpening)};
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(head);
}

void paintOpenArrowHead(QPainter& p, QPointF tip, const QColor& color, double angle) {
  p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(tip, back(tip, 10, angle - kHalfOpening));
  p.drawLine(tip, back(tip, 10, angle + kHalfOpening));
}

// The outline runs from the tip to one side, the back corner for a diamond, and the other side. A
// diamond with its tip at (16,0) and angle 0 has its sides at (8,-5.5) and (8,5.5) and its back at
// (0,0); a triangle has its sides at the back, 13 behind the tip.
void paintUmlHead(QPainter& p, QPointF tip, const QColor& color, bool diamond, bool filled, double angle) {
  const double length = diamond ? 16 : 13, half = diamond ? 5.5 : 6.5;
  const QPointF b = back(tip, length, angle);
  const QPointF m = diamond ? (tip + b) / 2 : b;
  const QPointF n(std::sin(angle), -std::cos(angle));
  QPolygonF outline{tip, m + half * n};
  if (diamond) outline << b;
  outline << m - half * n;
  p.setBrush(filled ? color : AppPalette::hud().canvas);  // the background hides the line under a hollow head
  p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.drawPolygon(outline);
}

namespace {
// Strict comparisons: boxes that merely touch do not overlap.
bool overlaps(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}
}  // namespace

// The order of `spots` is the order of preference. If none is free the label is still placed, and
// overlaps; an empty list gives a null box.
QRectF placeLabel(const Route& route, QSizeF size, const std::vector<QRectF>& placed,
                  const std::vector<double>& spots) {
  QRectF box;
  for (double t : spots) {
    const QPointF c = pointAlong(route, t);
    box = QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
    if (std::none_of(placed.begin(), placed.end(), [&](const QRectF& r) { return overlaps(r, box); })) return box;
  }
  return box;
}

EdgeLabelStyle edgeLabelStyle(EdgeEmphasis emphasis) {
  return {withAlpha(AppPalette::hud().textPrimary, emphasis == EdgeEmphasis::faded ? 0.3 : 0.95), 10, 120};
}

QRectF paintEdgeLabel(QPainter& p, const Route& route, const QString& label, EdgeEmphasis emphasis,
                      std::vector<QRectF>& placed, const std::vector<double>& spots) {
  const EdgeLabelStyle s = edgeLabelStyle(emphasis);
  return paintEdgeLabel(p, route, layoutText(p.device(), label, s.color, s.size, s.maxWidth), emphasis, placed, spots);
}

QRectF paintEdgeLabel(QPainter& p, const Route& route, const TextBlock& text, EdgeEmphasis emphasis,
                      std::vector<QRectF>& placed, const std::vector<double>& spots) {
  // Leaves 6 on the left and right of the text and 2.5 above and below.
  const QRectF box = placeLabel(route, QSizeF(text.width + 12, text.height + 5), placed, spots);
  placed.push_back(box);
  const QColor border = emphasis == EdgeEmphasis::incoming   ? withAlpha(AppPalette::hud().gold, 0.55)
                        : emphasis == EdgeEmphasis::outgoing ? withAlpha(AppPalette::hud().accentBright, 0.55)
                                                             : AppPalette::hud().hairline;
  p.setPen(QPen(border, 1));
  // Nearly opaque, so the edge's line does not show through the text.
  p.setBrush(withAlpha(AppPalette::hud().canvas, 0.94));
  p.drawRoundedRect(box, 6, 6);
  text.paintCentred(p, box.center());
  return box;
}

}  // namespace diagram
