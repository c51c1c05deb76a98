#include "test_painter.h"

#include "test_loop.h"

#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>

#include <cmath>

namespace diagram_test {
namespace {

using namespace core::diagram;

const QColor kAmber(0xE8, 0xB8, 0x4B), kIndigo(0x81, 0x8C, 0xF8), kGrey(0x71, 0x71, 0x7A), kLight(0xF4, 0xF4, 0xF5),
    kDark(0x27, 0x27, 0x2A), kFill(0x18, 0x18, 0x1B), kBackground(0x0A, 0x0A, 0x0C), kMuted(0xA1, 0xA1, 0xAA);

QColor alpha(QColor c, double a) {
  c.setAlphaF(a);
  return c;
}

QString family() {
  static QString name = [] {
    const QString dir = QString::fromLocal8Bit(qgetenv("VANTRELLE_FONT_DIR"));
    QString fam = QStringLiteral("Inter");
    for (const char* weight : {"Medium", "SemiBold", "Bold"}) {
      const int id = QFontDatabase::addApplicationFont(dir + QStringLiteral("/Geist-%1.ttf").arg(weight));
      if (id >= 0) fam = QFontDatabase::applicationFontFamilies(id).value(0, fam);
    }
    return fam;
  }();
  return name;
}

QFont font(double size, QFont::Weight weight) {
  QFont f(family());
  f.setPointSizeF(size * 0.75);  // images paint at 96 dpi: 0.75 point per logical pixel
  f.setWeight(weight);
  return f;
}

// Lays out text like the painters: wrapped to a width, at most maxLines, the last one cut with "…".
void drawText(QPainter& p, const QString& text, const QFont& f, QColor colour, QPointF centre, double maxWidth, int maxLines,
              bool leftAligned = false, QPointF topLeft = {}) {
  QFontMetricsF fm(f);
  QStringList lines;
  for (const QString& para : text.split('\n')) {
    QString line;
    for (const QString& word : para.split(' ', Qt::SkipEmptyParts)) {
      const QString candidate = line.isEmpty() ? word : line + ' ' + word;
      if (!line.isEmpty() && fm.horizontalAdvance(candidate) > maxWidth) {
        lines << line;
        line = word;
      } else {
        line = candidate;
      }
    }
    lines << line;
  }
  if (lines.size() > maxLines) {
    lines = lines.mid(0, maxLines);
    lines.last() += QStringLiteral("…");
  }
  for (QString& l : lines) l = fm.elidedText(l, Qt::ElideRight, std::max(1.0, maxWidth));
  const double lh = f.pointSizeF() / 0.75 * 1.2;
  const double total = lh * lines.size();
  p.setFont(f);
  p.setPen(colour);
  for (int i = 0; i < lines.size(); ++i) {
    const double w = fm.horizontalAdvance(lines[i]);
    QPointF at = leftAligned ? topLeft + QPointF(0, i * lh) : QPointF(centre.x() - w / 2, centre.y() - total / 2 + i * lh);
    p.drawText(QRectF(at, QSizeF(w + 2, lh)), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
  }
}

QPointF borderPoint(const QRectF& r, QPointF pt) {
  const QPointF c = r.center();
  const double dx = pt.x() - c.x(), dy = pt.y() - c.y();
  if (std::abs(dx) < 1e-6 && std::abs(dy) < 1e-6) return c;
  const double tx = std::abs(dx) < 1e-6 ? INFINITY : (r.width() / 2) / std::abs(dx);
  const double ty = std::abs(dy) < 1e-6 ? INFINITY : (r.height() / 2) / std::abs(dy);
  const double t = std::min(tx, ty);
  return c + QPointF(dx * t, dy * t);
}

QRectF box(const DiagramNode& n) { return {n.x, n.y, n.width, n.height}; }

std::vector<QPointF> route(const DiagramLayout& l, const DiagramEdge& e) {
  const QRectF a = box(l.nodes[e.from]), b = box(l.nodes[e.to]);
  std::vector<QPointF> pts;
  for (const auto& p : e.points) pts.emplace_back(p.x, p.y);
  if (pts.empty()) return {borderPoint(a, b.center()), borderPoint(b, a.center())};
  pts.insert(pts.begin(), borderPoint(a, pts.front()));
  pts.push_back(borderPoint(b, pts.back()));
  return pts;
}

QPainterPath smooth(const std::vector<QPointF>& pts) {
  QPainterPath path(pts.front());
  if (pts.size() == 2) {
    path.lineTo(pts[1]);
    return path;
  }
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) path.quadTo(pts[i], (pts[i] + pts[i + 1]) / 2);
  path.lineTo(pts.back());
  return path;
}

void paintRoute(QPainter& p, const std::vector<QPointF>& pts, bool dashed) {
  QPen pen(kGrey, 1.4, dashed ? Qt::CustomDashLine : Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (dashed) pen.setDashPattern({6 / 1.4, 5 / 1.4});
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(smooth(pts));
}

double approach(const std::vector<QPointF>& pts) {
  const QPointF a = pts[pts.size() - 2], b = pts.back();
  return std::atan2(b.y() - a.y(), b.x() - a.x());
}

void arrowHead(QPainter& p, QPointF t, double a, double len = 9) {
  QPolygonF tri{t, t - len * QPointF(std::cos(a - 0.42), std::sin(a - 0.42)), t - len * QPointF(std::cos(a + 0.42), std::sin(a + 0.42))};
  p.setPen(Qt::NoPen);
  p.setBrush(kGrey);
  p.drawPolygon(tri);
}

void openHead(QPainter& p, QPointF t, double a) {
  p.setPen(QPen(kGrey, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(t, t - 10 * QPointF(std::cos(a - 0.42), std::sin(a - 0.42)));
  p.drawLine(t, t - 10 * QPointF(std::cos(a + 0.42), std::sin(a + 0.42)));
}

void umlHead(QPainter& p, QPointF t, double a, bool diamond, bool filled) {
  const double len = diamond ? 16 : 13, half = diamond ? 5.5 : 6.5;
  const QPointF b = t - len * QPointF(std::cos(a), std::sin(a));
  const QPointF m = diamond ? (t + b) / 2 : b;
  const QPointF n(std::sin(a), -std::cos(a));
  QPolygonF poly{t, m + half * n};
  if (diamond) poly << b;
  poly << m - half * n;
  p.setBrush(filled ? kGrey : kBackground);
  p.setPen(QPen(kGrey, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.drawPolygon(poly);
}

QPointF pointAlong(const std::vector<QPointF>& pts, double t) {
  if (pts.size() < 2) return pts.back();
  double total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += QLineF(pts[i - 1], pts[i]).length();
  double rest = t * total;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double len = QLineF(pts[i - 1], pts[i]).length();
    if (len >= rest || i + 1 == pts.size()) return pts[i - 1] + (pts[i] - pts[i - 1]) * (len > 0 ? std::clamp(rest / len, 0.0, 1.0) : 0);
    rest -= len;
  }
  return pts.back();
}

void edgeLabel(QPainter& p, const std::vector<QPointF>& pts, const QString& text, std::vector<QRectF>& placed,
               std::vector<double> spots = {0.5, 0.38, 0.62, 0.28, 0.72, 0.2}) {
  const QFont f = font(10, QFont::Medium);
  QFontMetricsF fm(f);
  const QString shown = fm.elidedText(text, Qt::ElideRight, 120);
  const double w = fm.horizontalAdvance(shown) + 12, h = 10 * 1.2 + 5;
  QRectF chosen;
  for (double t : spots) {
    const QPointF c = pointAlong(pts, t);
    chosen = QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
    bool clash = false;
    for (const auto& r : placed) clash |= r.intersects(chosen) && !(r & chosen).isEmpty() && (r & chosen).width() > 0 && (r & chosen).height() > 0;
    if (!clash) break;
  }
  placed.push_back(chosen);
  p.setPen(QPen(QColor(255, 255, 255, 0x14), 1));
  p.setBrush(alpha(kBackground, 0.94));
  p.drawRoundedRect(chosen, 6, 6);
  drawText(p, shown, f, alpha(kLight, 0.95), chosen.center(), 120, 1);
}

QPainterPath shapePath(const DiagramNode& n) {
  QPainterPath path;
  const QRectF r = box(n);
  switch (n.shape) {
    case NodeShape::rect:
      path.addRoundedRect(r, 10, 10);
      break;
    case NodeShape::rounded:
      path.addRoundedRect(r, r.height() / 2, r.height() / 2);
      break;
    case NodeShape::cylinder:
      path.moveTo(r.left(), r.top() + 8);
      path.arcTo(QRectF(r.left(), r.top(), r.width(), 16), 180, -180);
      path.lineTo(r.right(), r.bottom() - 8);
      path.arcTo(QRectF(r.left(), r.bottom() - 16, r.width(), 16), 0, -180);
      path.closeSubpath();
      break;
    case NodeShape::diamond:
      path.moveTo(r.center().x(), r.top());
      path.lineTo(r.right(), r.center().y());
      path.lineTo(r.center().x(), r.bottom());
      path.lineTo(r.left(), r.center().y());
      path.closeSubpath();
      break;
  }
  return path;
}

void paintFlowchart(QPainter& p, const DiagramLayout& l) {
  for (const auto& g : l.groups) {
    p.setPen(QPen(alpha(kDark, 0.6), 1));
    p.setBrush(QColor(255, 255, 255, 13));
    p.drawRoundedRect(QRectF(g.x, g.y, g.width, g.height), 14, 14);
    const QFont f = font(10, QFont::DemiBold);
    drawText(p, QString::fromStdString(g.label), f, kGrey, {}, g.width - 20, 1, true, {g.x + 10, g.y + 3});
  }
  std::vector<std::vector<QPointF>> routes;
  for (const auto& e : l.edges) {
    routes.push_back(route(l, e));
    paintRoute(p, routes.back(), e.dashed);
    arrowHead(p, routes.back().back(), approach(routes.back()));
  }
  for (const auto& n : l.nodes) {
    const QPainterPath path = shapePath(n);
    p.setBrush(alpha(kFill, 0.92));
    const QColor border = n.shape == NodeShape::rect ? kDark : alpha(n.shape == NodeShape::diamond ? kAmber : kIndigo, 0.75);
    p.setPen(QPen(border, 1.4));
    p.drawPath(path);
    if (n.shape == NodeShape::cylinder) {
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(n.x, n.y, n.width, 16));
    }
    drawText(p, QString::fromStdString(n.label), font(12, QFont::DemiBold), kLight,
             box(n).center() + QPointF(0, n.shape == NodeShape::cylinder ? 4 : 0), n.width - 18, 2);
  }
  std::vector<QRectF> placed;
  for (std::size_t i = l.edges.size(); i-- > 0;)
    if (!l.edges[i].label.empty()) edgeLabel(p, routes[i], QString::fromStdString(l.edges[i].label), placed);
}

void cardinality(QPainter& p, const std::vector<QPointF>& r, const std::string& text, bool atStart) {
  if (text.empty()) return;
  const QPointF a = atStart ? r[0] : r.back();
  const QPointF nx = atStart ? r[1] : r[r.size() - 2];
  const QPointF d = nx - a;
  const double len = std::hypot(d.x(), d.y());
  if (len < 1) return;
  const QPointF u = d * (20 / len);
  const QPointF v = QPointF(-u.y(), u.x()) / 2.2;
  drawText(p, QString::fromStdString(text), font(9.5, QFont::Medium), alpha(kMuted, 0.95), a + u + v, 40, 1);
}

void paintClasses(QPainter& p, const DiagramLayout& l) {
  std::vector<std::vector<QPointF>> routes;
  for (const auto& e : l.edges) {
    routes.push_back(route(l, e));
    const auto& r = routes.back();
    paintRoute(p, r, e.dashed);
    const double a = approach(r);
    switch (e.kind) {
      case EdgeKind::inheritance:
      case EdgeKind::realization: umlHead(p, r.back(), a, false, false); break;
      case EdgeKind::composition: umlHead(p, r.back(), a, true, true); break;
      case EdgeKind::aggregation: umlHead(p, r.back(), a, true, false); break;
      case EdgeKind::association:
      case EdgeKind::dependency: openHead(p, r.back(), a); break;
      case EdgeKind::link: break;
      default: arrowHead(p, r.back(), a); break;
    }
  }
  for (const auto& n : l.nodes) {
    const QRectF r = box(n);
    QPainterPath outline;
    outline.addRoundedRect(r, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(kFill, 0.94));
    p.drawPath(outline);
    if (!n.members.empty()) {
      p.save();
      p.setClipPath(outline);
      p.fillRect(QRectF(r.x(), r.y(), r.width(), 34), QColor(255, 255, 255, 13));
      p.restore();
    }
    p.setPen(QPen(kDark, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    drawText(p, QString::fromStdString(n.label), font(12.5, QFont::Bold), kLight, {r.center().x(), r.y() + 17}, r.width() - 14, 1);
    if (n.members.empty()) continue;
    p.setPen(QPen(alpha(kDark, 0.9), 1));
    p.drawLine(QPointF(r.left(), r.top() + 34), QPointF(r.right(), r.top() + 34));
    bool divided = false;
    for (std::size_t i = 0; i < n.members.size(); ++i) {
      if (n.members[i].isMethod && !divided) {
        divided = true;
        p.setPen(QPen(alpha(kDark, 0.9), 1));
        const double y = r.top() + 38 + 18.0 * i;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
      }
      drawText(p, QString::fromStdString(n.members[i].text), font(10.5, QFont::Medium), kMuted, {}, std::max(r.width() - 20, 1.0), 1,
               true, {r.left() + 10, r.top() + 43 + 18.0 * i});
    }
  }
  std::vector<QRectF> placed;
  for (std::size_t i = l.edges.size(); i-- > 0;) {
    const auto& e = l.edges[i];
    if (!e.label.empty()) edgeLabel(p, routes[i], QString::fromStdString(e.label), placed);
    cardinality(p, routes[i], e.tailLabel, true);
    cardinality(p, routes[i], e.headLabel, false);
  }
}

void paintSequence(QPainter& p, const DiagramLayout& l) {
  for (const auto& n : l.nodes) {
    QPen pen(kDark, 1.1, Qt::CustomDashLine);
    pen.setDashPattern({6 / 1.1, 5 / 1.1});
    p.setPen(pen);
    p.drawLine(QPointF(n.x + n.width / 2, n.y + n.height), QPointF(n.x + n.width / 2, l.height - 24));
  }
  for (const auto& e : l.edges) {
    if (e.points.size() < 2) continue;
    std::vector<QPointF> pts;
    for (const auto& pt : e.points) pts.emplace_back(pt.x, pt.y);
    paintRoute(p, pts, e.dashed);
    if (e.kind == EdgeKind::reply) openHead(p, pts.back(), approach(pts));
    else arrowHead(p, pts.back(), approach(pts));
  }
  for (const auto& n : l.nodes) {
    p.setBrush(alpha(kFill, 0.95));
    p.setPen(QPen(alpha(kIndigo, 0.7), 1.4));
    p.drawRoundedRect(box(n), 8, 8);
    drawText(p, QString::fromStdString(n.label), font(12, QFont::DemiBold), kLight, box(n).center(), n.width - 14, 2);
  }
  std::vector<QRectF> placed;
  for (std::size_t i = l.edges.size(); i-- > 0;) {
    const auto& e = l.edges[i];
    if (e.label.empty() || e.points.empty()) continue;
    std::vector<QPointF> pts;
    for (const auto& pt : e.points) pts.emplace_back(pt.x, pt.y);
    edgeLabel(p, pts, QString::fromStdString(e.label), placed, {0.5, 0.44, 0.56, 0.38, 0.62});
  }
}

}  // namespace

QImage paintLayout(const DiagramLayout& layout, double scale) {
  QImage image(QSize(std::ceil(layout.width * scale), std::ceil(layout.height * scale)).expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale, scale);
  switch (layout.kind) {
    case DiagramKind::class_: paintClasses(p, layout); break;
    case DiagramKind::sequence: paintSequence(p, layout); break;
    case DiagramKind::flowchart: paintFlowchart(p, layout); break;
  }
  return image;
}

QString savePicture(const DiagramLayout& layout, const QString& name) {
  QDir dir(testing_support::artifactsDir() + QStringLiteral("/diagram"));
  dir.mkpath(QStringLiteral("."));
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  paintLayout(layout).save(path);
  return path;
}

}  // namespace diagram_test
