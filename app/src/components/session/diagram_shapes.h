// Geometry and strokes shared by the diagram painters: routes from box borders, smoothed and
// dashed lines, arrow heads, text laid out like every painted text, and edge labels that avoid
// each other. All coordinates are the layout's own (logical pixels at scale 1, y down).
#pragma once

#include "components/session/diagram_controller.h"
#include "theme.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <vector>

class QPainter;
class QPaintDevice;

namespace diagram {

using Route = std::vector<QPointF>;

QColor withAlpha(QColor c, double alpha);

// A text laid out for painting: wrapped to a width, at most maxLines, the last cut with "…".
struct TextBlock {
  QFont font;
  QColor color;
  Qt::Alignment align = Qt::AlignHCenter;
  QStringList lines;
  std::vector<double> lineWidths;
  std::vector<QList<QGlyphRun>> runs;  // shaped once, drawn under any transform
  double width = 0;                    // the widest line, at most the maximum width
  double height = 0;                   // lines × line height
  double lineHeight = 0;
  double ascent = 0, descent = 0;

  void paint(QPainter& p, QPointF topLeft) const;
  void paintCentred(QPainter& p, QPointF centre) const { paint(p, centre - QPointF(width / 2, height / 2)); }
};

struct TextOptions {
  Qt::Alignment align = Qt::AlignHCenter;
  int maxLines = 1;
  int weight = 500;
};

// The painters' face at `size` logical pixels on `device` (null: 96 dpi).
QFont diagramFont(double size, int weight, const QPaintDevice* device);

// Line height 1.2; the width is never less than 1.
TextBlock layoutText(const QPaintDevice* device, const QString& text, const QColor& color, double size, double maxWidth,
                     TextOptions options = {});

// Where the ray from the box's centre toward `point` leaves the box (the centre for the centre).
QPointF borderPoint(const QRectF& box, QPointF point);
// An edge's waypoints with the two border points added; always at least two points.
Route edgeRoute(const QRectF& from, const QRectF& to, const native::DiagramEdge& edge);
Route pointsOf(const native::DiagramEdge& edge);

// Quadratic curves through the midpoints between waypoints, rounding every corner.
QPainterPath smoothPath(const Route& points);
// Dashes of 6 with gaps of 5 along each contour, each dash its own sub-path.
QPainterPath dashify(const QPainterPath& path);

QPointF pointAlong(const Route& points, double t);
double approachAngle(const Route& points);

QColor edgeColor(EdgeEmphasis emphasis);
inline bool isHighlighted(EdgeEmphasis e) { return e == EdgeEmphasis::incoming || e == EdgeEmphasis::outgoing; }

void paintRoute(QPainter& p, const Route& route, EdgeEmphasis emphasis, bool dashed);
// The line paintRoute draws (smoothed, cut into dashes when dashed), and drawing it.
QPainterPath routePath(const Route& route, bool dashed);
void paintRoutePath(QPainter& p, const QPainterPath& path, EdgeEmphasis emphasis);
void paintArrowHead(QPainter& p, QPointF tip, const QColor& color, double angle, double length = 9);
void paintOpenArrowHead(QPainter& p, QPointF tip, const QColor& color, double angle);
void paintUmlHead(QPainter& p, QPointF tip, const QColor& color, bool diamond, bool filled, double angle);

inline const std::vector<double> kDefaultLabelSpots{0.5, 0.38, 0.62, 0.28, 0.72, 0.2};

// The box a label would take at each spot: the first that overlaps none of `placed`, else the last.
QRectF placeLabel(const Route& route, QSizeF box, const std::vector<QRectF>& placed, const std::vector<double>& spots);
// Draws the label in its box and adds the box to `placed`; returns the box.
QRectF paintEdgeLabel(QPainter& p, const Route& route, const QString& label, EdgeEmphasis emphasis,
                      std::vector<QRectF>& placed, const std::vector<double>& spots = kDefaultLabelSpots);
// The same with the label already laid out (see edgeLabelText).
QRectF paintEdgeLabel(QPainter& p, const Route& route, const TextBlock& text, EdgeEmphasis emphasis,
                      std::vector<QRectF>& placed, const std::vector<double>& spots = kDefaultLabelSpots);
struct EdgeLabelStyle {
  QColor color;
  double size, maxWidth;
};
EdgeLabelStyle edgeLabelStyle(EdgeEmphasis emphasis);

}  // namespace diagram
