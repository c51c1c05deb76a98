#include "components/session/diagram_painting.h"

#include "components/session/class_painter.h"
#include "components/session/flowchart_painter.h"
#include "components/session/sequence_painter.h"

std::unique_ptr<DiagramPainter> diagramPainterFor(DiagramLayoutPtr layout, std::optional<int> selected) {
  const native::DiagramKind kind = layout ? layout->kind : native::DiagramKind::flowchart;
  switch (kind) {
    case native::DiagramKind::class_: return std::make_unique<ClassPainter>(std::move(layout), selected);
    case native::DiagramKind::sequence: return std::make_unique<SequencePainter>(std::move(layout), selected);
    case native::DiagramKind::flowchart: break;
  }
  return std::make_unique<FlowchartPainter>(std::move(layout), selected);
}
