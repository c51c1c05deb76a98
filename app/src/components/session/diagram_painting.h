// The painters of laid-out diagrams and the choice of one by diagram kind. A painter draws in the
// layout's own coordinates on a canvas of the layout's size and clips nothing.
#pragma once

#include "components/session/diagram_controller.h"
#include "components/session/diagram_shapes.h"

#include <QHashFunctions>
#include <QSizeF>

#include <memory>
#include <optional>
#include <unordered_map>

class QPainter;

class DiagramPainter {
 public:
  DiagramPainter(DiagramLayoutPtr layout, std::optional<int> selected)
      : layout_(std::move(layout)), selected_(selected) {}
  virtual ~DiagramPainter() = default;

  // Draws the diagram in the layout's coordinates, mapped to the device by the painter's transform.
  void paint(QPainter& p, QSizeF size) const;

  // The old picture stands unless the layout is another object or the selection differs.
  bool shouldRepaint(const DiagramPainter& old) const { return layout_ != old.layout_ || selected_ != old.selected_; }

  const DiagramLayoutPtr& layout() const { return layout_; }
  std::optional<int> selected() const { return selected_; }

 public:
  // Texts are laid out once per painter and drawn again from there on every repaint (pan, zoom).
  const diagram::TextBlock& text(const QPainter& p, const QString& s, const QColor& color, double size, double maxWidth,
                                 diagram::TextOptions options = {}) const;
  const diagram::TextBlock& edgeLabelText(const QPainter& p, const QString& label, EdgeEmphasis emphasis) const {
    const diagram::EdgeLabelStyle s = diagram::edgeLabelStyle(emphasis);
    return text(p, label, s.color, s.size, s.maxWidth);
  }

 protected:
  virtual void draw(QPainter& p, QSizeF size) const = 0;

  DiagramLayoutPtr layout_;
  std::optional<int> selected_;

 private:
  struct TextKey {
    QString text;
    double size, maxWidth;
    int weight, maxLines, align;
    QRgb color;
    int dpi;
    bool operator==(const TextKey&) const = default;
  };
  struct TextKeyHash {
    std::size_t operator()(const TextKey& k) const {
      return qHashMulti(0, k.text, k.size, k.maxWidth, k.weight, k.maxLines, k.align, k.color, k.dpi);
    }
  };
  mutable std::unordered_map<TextKey, diagram::TextBlock, TextKeyHash> texts_;
};

// Class diagrams get the class painter, sequence diagrams the sequence painter, the rest the
// flowchart painter.
std::unique_ptr<DiagramPainter> diagramPainterFor(DiagramLayoutPtr layout, std::optional<int> selected = std::nullopt);
