// Sequence diagrams: dashed lifelines, messages along their laid-out points, participant heads
// and message labels kept near the middle of their messages.
#pragma once

#include "components/session/diagram_painting.h"

class SequencePainter : public DiagramPainter {
 public:
  using DiagramPainter::DiagramPainter;

 protected:
  void draw(QPainter& p, QSizeF size) const override;
};
