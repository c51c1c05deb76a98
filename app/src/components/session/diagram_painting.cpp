/*
 * Holds what the diagram painters share: a cache of laid-out texts, a wrapper that gives draw() a
 * rectangular clip, and the choice of painter for a layout. The cache belongs to one painter, so a
 * newly made painter starts with an empty one.
 */
#include "components/session/diagram_painting.h"

#include "components/session/class_painter.h"
#include "components/session/flowchart_painter.h"
#include "components/session/sequence_painter.h"

#include <QPaintDevice>
#include <QPainter>

const diagram::TextBlock& DiagramPainter::text(const QPainter& p, const QString& s, const QColor& color, double size,
                                               double maxWidth, diagram::TextOptions o) const {
  const QPaintDevice* device = p.device();
  const int dpi = device ? device->logicalDpiY() : 96;
  // The device's DPI is part of the key, so one text drawn at two DPIs gets two entries. The
  // returned reference outlives later insertions, since unordered_map does not move its elements.
  TextKey key{s, size, maxWidth, o.weight, o.maxLines, int(o.align), color.rgba(), dpi};
  auto it = texts_.find(key);
  if (it == texts_.end()) it = texts_.emplace(std::move(key), diagram::layoutText(device, s, color, size, maxWidth, o)).first;
  return it->second;
}

void DiagramPainter::paint(QPainter& p, QSizeF size) const {
  const QPaintDevice* device = p.device();
  if (p.hasClipping() || !device) return draw(p, size);
  // Qt's raster engine draws thin translucent strokes (a selection's faded edges and borders) into
  // the pixels only under a rectangular clip; without one it blends them through its thread pool.
  p.save();
  const QTransform t = p.transform();
  // The clip is given in device coordinates, so the pan and zoom transform comes off first and
  // returns for draw().
  p.resetTransform();
  p.setClipRect(QRect(0, 0, device->width(), device->height()));
  p.setTransform(t);
  draw(p, size);
  p.restore();
}

std::unique_ptr<DiagramPainter> diagramPainterFor(DiagramLayoutPtr layout, std::optional<int> selected) {
  // Read before layout is moved away below; a null layout counts as a flowchart.
  const native::DiagramKind kind = layout ? layout->kind : native::DiagramKind::flowchart;
  switch (kind) {
    case native::DiagramKind::class_:
      return std::make_unique<ClassPainter>(std::move(layout), selected);
    case native::DiagramKind::sequence:
      return std::make_unique<SequencePainter>(std::move(layout), selected);
    case native::DiagramKind::flowchart:
      break;
  }
  return std::make_unique<FlowchartPainter>(std::move(layout), selected);
}
