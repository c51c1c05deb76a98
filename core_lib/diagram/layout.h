// Placement of parsed diagrams: graphs through Graphviz, sequences by rows and columns.
#pragma once

#include "diagram/parsed_diagram.h"

namespace core::diagram {

struct BoxSize {
  double width = 0;
  double height = 0;
};

// The box a node needs for its text as the painters draw it.
BoxSize nodeBoxSize(const ParsedNode& node, DiagramKind kind);

DiagramLayout layoutGraph(const ParsedDiagram& diagram);
DiagramLayout layoutSequence(const ParsedDiagram& diagram);

inline constexpr double kMargin = 12;

}  // namespace core::diagram
