// Architecture diagrams: groups, edges with their heads, node shapes and edge labels.
#pragma once

#include "components/session/diagram_painting.h"

#include <QColor>
#include <QPainterPath>

class FlowchartPainter : public DiagramPainter {
 public:
  using DiagramPainter::DiagramPainter;

  void paint(QPainter& p, QSizeF size) const override;

  static QPainterPath shapePath(const native::DiagramNode& node);
  static QColor borderColor(native::NodeShape shape, NodeEmphasis emphasis);
};
