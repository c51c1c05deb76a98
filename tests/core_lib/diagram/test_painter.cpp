/*
 * Turns a core layout into the record that the program's own painters take and draws it on an
 * image, which can also be stored as a PNG. savePicture calls paintLayout, which converts through
 * toRecord and then asks diagramPainterFor for the matching painter. The scale changes only the
 * pixel density, since the painter still works in layout units.
 */
#include "test_painter.h"

#include "components/session/diagram_painting.h"
#include "components/session/diagram_shapes.h"
#include "test_loop.h"

#include <QDir>
#include <QPainter>

#include <cmath>
#include <memory>

namespace diagram_test {
namespace {

using namespace core::diagram;

// The same record as the bridge hands the program: field by field, enumerations by index.
native::DiagramLayout toRecord(const DiagramLayout& l) {
  auto text = [](const std::string& s) { return QString::fromStdString(s); };
  std::vector<native::DiagramNode> nodes;
  for (const auto& n : l.nodes) {
    std::vector<native::DiagramMember> members;
    for (const auto& m : n.members) members.push_back({text(m.text), m.isMethod});
    // The cast carries over the bare index, so both shape enumerations must list their values in
    // the same order.
    nodes.push_back(
        {text(n.label), static_cast<native::NodeShape>(n.shape), n.x, n.y, n.width, n.height, std::move(members)});
  }
  std::vector<native::DiagramEdge> edges;
  for (const auto& e : l.edges) {
    std::vector<native::DiagramPoint> points;
    for (const auto& p : e.points) points.push_back({p.x, p.y});
    edges.push_back({e.from, e.to, text(e.label), e.dashed, std::move(points), static_cast<native::EdgeKind>(e.kind),
                     text(e.headLabel), text(e.tailLabel)});
  }
  std::vector<native::DiagramGroup> groups;
  for (const auto& g : l.groups) groups.push_back({text(g.label), g.x, g.y, g.width, g.height});
  return {static_cast<native::DiagramKind>(l.kind),
          std::move(nodes),
          std::move(edges),
          std::move(groups),
          l.width,
          l.height};
}

}  // namespace

QImage paintLayout(const DiagramLayout& layout, double scale) {
  // Rounding up keeps the last partial pixel: a width of 100.3 at scale 2 is 200.6 and gives 201
  // pixels. An empty layout becomes 1x1, because a zero-sized QImage is null and cannot be painted
  // on.
  QImage image(QSize(std::ceil(layout.width * scale), std::ceil(layout.height * scale)).expandedTo({1, 1}),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(AppPalette::hud().canvas);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale, scale);
  diagramPainterFor(std::make_shared<const native::DiagramLayout>(toRecord(layout)))
      ->paint(p, {layout.width, layout.height});
  return image;
}

QString savePicture(const DiagramLayout& layout, const QString& name) {
  QDir dir(testing_support::artifactsDir() + QStringLiteral("/diagram"));
  // Creates the folder with its parents, since QImage::save does not create folders.
  dir.mkpath(QStringLiteral("."));
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  paintLayout(layout).save(path);
  return path;
}

}  // namespace diagram_test
