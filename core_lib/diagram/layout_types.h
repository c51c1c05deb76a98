// The laid-out diagram that crosses the bridge as the result of parseMermaid. Field order is the
// wire order; enumeration values are their wire indexes. Coordinates: origin top left, y down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core::diagram {

enum class DiagramKind : std::int32_t { flowchart = 0, sequence = 1, class_ = 2 };
enum class NodeShape : std::int32_t { rect = 0, rounded = 1, cylinder = 2, diamond = 3 };
enum class EdgeKind : std::int32_t {
  flow = 0,
  reply = 1,
  inheritance = 2,
  realization = 3,
  composition = 4,
  aggregation = 5,
  association = 6,
  dependency = 7,
  link = 8,
};

struct DiagramPoint {
  double x = 0;
  double y = 0;
};

struct DiagramMember {
  std::string text;
  bool isMethod = false;  // the class painter draws its divider above the first method
};

struct DiagramNode {
  std::string label;
  NodeShape shape = NodeShape::rect;
  double x = 0, y = 0, width = 0, height = 0;
  std::vector<DiagramMember> members;  // class diagrams only
};

struct DiagramEdge {
  std::uint32_t from = 0;  // index into nodes
  std::uint32_t to = 0;
  std::string label;  // empty: none
  bool dashed = false;
  std::vector<DiagramPoint> points;  // routed path, from the `from` end to the `to` end
  EdgeKind kind = EdgeKind::flow;
  std::string headLabel;  // drawn at the `to` end
  std::string tailLabel;  // drawn at the `from` end
};

struct DiagramGroup {
  std::string label;
  double x = 0, y = 0, width = 0, height = 0;
};

struct DiagramLayout {
  DiagramKind kind = DiagramKind::flowchart;
  std::vector<DiagramNode> nodes;
  std::vector<DiagramEdge> edges;
  std::vector<DiagramGroup> groups;
  double width = 0, height = 0;
};

}  // namespace core::diagram
