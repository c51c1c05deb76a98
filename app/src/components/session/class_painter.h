// Data models: class boxes with a name band and member compartments, relations with UML end
// marks, relation labels and cardinalities.
#pragma once

#include "components/session/diagram_painting.h"

class ClassPainter : public DiagramPainter {
 public:
  using DiagramPainter::DiagramPainter;

 protected:
  void draw(QPainter& p, QSizeF size) const override;
};
