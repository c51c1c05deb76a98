// Architecture diagrams: groups, edges with their heads, node shapes and edge labels.
#pragma once

#include "components/session/diagram_painting.h"

#include <QColor>
#include <QPainterPath>

#include <optional>
#include <vector>

class FlowchartPainter : public DiagramPainter {
 public:
  using DiagramPainter::DiagramPainter;

  static QPainterPath shapePath(const native::DiagramNode& node);
  static QColor borderColor(native::NodeShape shape, NodeEmphasis emphasis);

 protected:
  void draw(QPainter& p, QSizeF size) const override;

 private:
  // What a paint draws, worked out at the first and drawn again from there (pan, zoom, pictures).
  struct Edge {
    const native::DiagramEdge* edge;
    EdgeEmphasis emphasis;
    diagram::Route route;
    QPainterPath line;
  };
  struct Geometry {
    std::vector<QPainterPath> shapes;
    std::vector<NodeEmphasis> emphasis;
    std::vector<Edge> edges;  // in drawing order
  };
  const Geometry& geometry() const;
  mutable std::optional<Geometry> geometry_;
};
