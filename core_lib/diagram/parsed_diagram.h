// What the parsers read from a source, before layout.
#pragma once

#include "diagram/layout_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::diagram {

enum class Direction { TB, BT, LR, RL };

struct ParsedNode {
  std::string id;
  std::string label;  // '\n' separates lines
  NodeShape shape = NodeShape::rect;
  std::vector<DiagramMember> members;
  int group = -1;  // innermost group, -1 for none
};

struct ParsedEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::string label;
  bool dashed = false;
  EdgeKind kind = EdgeKind::flow;
  std::string headLabel;
  std::string tailLabel;
  bool rankBackwards = false;  // rank `to` above `from` (the source wrote the `to` end first)
};

struct ParsedGroup {
  std::string id;
  std::string label;
  int parent = -1;
};

struct ParsedDiagram {
  DiagramKind kind = DiagramKind::flowchart;
  Direction direction = Direction::TB;
  std::vector<ParsedNode> nodes;
  std::vector<ParsedEdge> edges;
  std::vector<ParsedGroup> groups;
};

// Statements read and statements refused; the first refusal is the one reported.
struct ParseReport {
  int readable = 0;
  std::vector<std::string> errors;
  void fail(int line, std::string message) { errors.push_back("line " + std::to_string(line) + ": " + message); }
};

// One source line with its 1-based number, comments removed and white space trimmed.
struct SourceLine {
  int number = 0;
  std::string_view text;
};

std::vector<SourceLine> splitLines(std::string_view source);
// The lines after the header line that names the diagram type.
inline std::span<const SourceLine> bodyLines(const std::vector<SourceLine>& lines) {
  return lines.empty() ? std::span<const SourceLine>() : std::span<const SourceLine>(lines).subspan(1);
}
std::string_view trim(std::string_view s);
bool startsWithWord(std::string_view s, std::string_view word);  // word followed by space or end
// Label text as painted: <br> becomes '\n', entities and simple markup are resolved.
std::string cleanLabel(std::string_view raw);
// The same on one line, for edge labels (the painters draw those on a single line).
std::string cleanInlineLabel(std::string_view raw);
std::string quoteForMessage(std::string_view s);

ParsedDiagram parseFlowchart(const std::vector<SourceLine>& lines, ParseReport& report);
ParsedDiagram parseClassDiagram(const std::vector<SourceLine>& lines, ParseReport& report);
ParsedDiagram parseSequence(const std::vector<SourceLine>& lines, ParseReport& report);

// Throw MermaidError once the diagram passes the node or edge limit.
void checkLimits(std::size_t nodes, std::size_t edges);

}  // namespace core::diagram
