#include "diagram/layout.h"
#include "diagram/text_metrics.h"

#include <algorithm>
#include <numeric>

namespace core::diagram {
namespace {

constexpr double kHeadTop = kMargin;
constexpr double kFirstRowGap = 34;  // from the participants' heads to the first message
constexpr double kRowStep = 36;      // a label box is about 17 high and sits on its line
constexpr double kSelfWidth = 34;    // how far a message to oneself reaches to the right
constexpr double kSelfDrop = 18;
constexpr double kLifelineTail = 24;  // the painter stops lifelines 24 above the bottom
constexpr double kColumnGap = 28;

double labelBoxWidth(const std::string& label) {
  if (label.empty()) return 0;
  return std::min(textWidth(label, 10, FontWeight::medium) * 1.04, 120.0) + 12;
}

}  // namespace

DiagramLayout layoutSequence(const ParsedDiagram& d) {
  DiagramLayout out;
  out.kind = DiagramKind::sequence;
  const std::size_t n = d.nodes.size();
  std::vector<BoxSize> sizes;
  double headHeight = 0;
  for (const auto& p : d.nodes) {
    sizes.push_back(nodeBoxSize(p, DiagramKind::sequence));
    headHeight = std::max(headHeight, sizes.back().height);
  }

  // Gaps between neighbouring lifelines: the heads side by side, then room for every message's
  // label between its two ends, shortest spans first so that long spans share the widening.
  std::vector<double> gap(n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i + 1 < n; ++i) gap[i] = (sizes[i].width + sizes[i + 1].width) / 2 + kColumnGap;
  std::vector<const ParsedEdge*> spans;
  for (const auto& e : d.edges) spans.push_back(&e);
  std::stable_sort(spans.begin(), spans.end(), [](const ParsedEdge* a, const ParsedEdge* b) {
    const auto span = [](const ParsedEdge* e) { return e->from > e->to ? e->from - e->to : e->to - e->from; };
    return span(a) < span(b);
  });
  double rightReach = 0;  // room a self-message on the last lifeline needs
  for (const ParsedEdge* e : spans) {
    const double label = labelBoxWidth(e->label);
    if (e->from == e->to) {
      const double need = std::max(kSelfWidth, label / 2 + 10) + label / 2 + 12;
      if (e->from + 1 < n)
        gap[e->from] = std::max(gap[e->from], need + sizes[e->from + 1].width / 2);
      else
        rightReach = std::max(rightReach, need);
      continue;
    }
    const std::size_t a = std::min(e->from, e->to), b = std::max(e->from, e->to);
    const double need = label + 36;  // arrow head and some air on both sides of the label
    const double have = std::accumulate(gap.begin() + a, gap.begin() + b, 0.0);
    if (have < need)
      for (std::size_t k = a; k < b; ++k) gap[k] += (need - have) / static_cast<double>(b - a);
  }

  std::vector<double> centre(n);
  double x = kMargin + (n > 0 ? sizes[0].width / 2 : 0);
  for (std::size_t i = 0; i < n; ++i) {
    centre[i] = x;
    if (i + 1 < n) x += gap[i];
  }
  double width = n > 0 ? centre[n - 1] + std::max(sizes[n - 1].width / 2, rightReach) + kMargin : 2 * kMargin;
  for (std::size_t i = 0; i < n; ++i) {
    DiagramNode node;
    node.label = d.nodes[i].label;
    node.shape = NodeShape::rect;
    node.width = sizes[i].width;
    node.height = sizes[i].height;
    node.x = centre[i] - node.width / 2;
    node.y = kHeadTop + (headHeight - node.height) / 2;
    out.nodes.push_back(std::move(node));
  }

  double y = kHeadTop + headHeight + kFirstRowGap;
  for (const auto& pe : d.edges) {
    DiagramEdge e;
    e.from = pe.from, e.to = pe.to;
    e.label = pe.label;
    e.dashed = pe.dashed;
    e.kind = pe.kind;
    const double x0 = centre[pe.from], x1 = centre[pe.to];
    if (pe.from == pe.to) {
      // Wide enough that the label, centred on the loop's far side, stays clear of the lifeline.
      const double reach = std::max(kSelfWidth, labelBoxWidth(pe.label) / 2 + 10);
      e.points = {{x0, y}, {x0 + reach, y}, {x0 + reach, y + kSelfDrop}, {x0 + 1, y + kSelfDrop}};
      y += kRowStep + kSelfDrop;
    } else {
      // The head's tip touches the receiving lifeline.
      const double dir = x1 > x0 ? 1 : -1;
      e.points = {{x0, y}, {x1 - dir * 1, y}};
      y += kRowStep;
    }
    out.edges.push_back(std::move(e));
  }
  out.width = width;
  out.height = (d.edges.empty() ? kHeadTop + headHeight + kFirstRowGap : y - kRowStep + 12) + kLifelineTail + kMargin;
  return out;
}

}  // namespace core::diagram
