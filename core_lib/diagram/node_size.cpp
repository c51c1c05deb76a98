#include "diagram/layout.h"
#include "diagram/text_metrics.h"

#include <algorithm>
#include <cmath>

namespace core::diagram {
namespace {

// The table ignores kerning and the fallback faces differ a little: keep some room.
double safeWidth(std::string_view text, double size, FontWeight weight) {
  return textWidth(text, size, weight) * 1.04 + 2;
}

struct TextBlock {
  double width = 0;
  int lines = 1;
};

// The narrowest width at which the text wraps to at most `maxLines` lines, between the two bounds.
TextBlock fitText(const std::string& text, double size, FontWeight weight, int maxLines, double preferred,
                  double widest) {
  TextBlock best;
  for (double limit = preferred;; limit = std::min(widest, limit + 16)) {
    const auto lines = wrapText(text, size, weight, limit);
    double w = 0;
    for (const auto& l : lines) w = std::max(w, safeWidth(l, size, weight));
    best = {std::min(w, limit), std::min<int>(static_cast<int>(lines.size()), maxLines)};
    if (static_cast<int>(lines.size()) <= maxLines || limit >= widest) return best;
  }
}

}  // namespace

BoxSize nodeBoxSize(const ParsedNode& node, DiagramKind kind) {
  switch (kind) {
    case DiagramKind::class_: {
      // Name band 34 high; member rows 18 apart from 43 below the top (the class painter's grid).
      double w = safeWidth(node.label, 12.5, FontWeight::bold) + 14 + 20;
      for (const auto& m : node.members) w = std::max(w, safeWidth(m.text, 10.5, FontWeight::medium) + 20 + 8);
      w = std::clamp(w, 110.0, 300.0);
      const double h = node.members.empty() ? 34 : 46 + 18.0 * static_cast<double>(node.members.size());
      return {std::ceil(w), h};
    }
    case DiagramKind::sequence: {
      const TextBlock t = fitText(node.label, 12, FontWeight::semibold, 2, 150, 220);
      return {std::ceil(std::max(t.width + 14 + 22, 96.0)), std::ceil(std::max(textHeight(t.lines, 12) + 20, 38.0))};
    }
    case DiagramKind::flowchart:
      break;
  }
  const TextBlock t = fitText(node.label, 12, FontWeight::semibold, 2, 170, 300);
  const double th = textHeight(t.lines, 12);
  double w = t.width + 18 + 18;
  double h = th + 22;
  switch (node.shape) {
    case NodeShape::rect:
      break;
    case NodeShape::rounded:
      w += h * 0.4;  // the pill's round ends take part of the width
      break;
    case NodeShape::cylinder:
      h += 14;  // lid and bottom arc
      break;
    case NodeShape::diamond:
      // The text rectangle must sit inside the rhombus: tw / w + th / h <= 1 with room to spare.
      w = t.width + 2.2 * th + 44;
      h = 2 * th + 26;
      break;
  }
  return {std::ceil(std::max(w, 70.0)), std::ceil(std::max(h, 38.0))};
}

}  // namespace core::diagram
