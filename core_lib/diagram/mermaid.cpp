/*
 * Leads Mermaid source through its stages: a length check, splitting into lines, the parser chosen
 * by the first word, a verdict on how much was readable, and the layout. The parsers collect
 * faults in a shared ParseReport, and only here is it decided whether these reject the diagram.
 */
#include "diagram/mermaid.h"

#include "diagram/layout.h"
#include "diagram/parsed_diagram.h"
#include "diagram/text_metrics.h"

namespace core::diagram {
namespace {

// Stops at stopAfter + 1, which is enough to tell that the limit is passed without scanning a huge
// source to its end.
std::size_t countCodePoints(std::string_view s, std::size_t stopAfter) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size() && n <= stopAfter; ++n) nextCodePoint(s, i);
  return n;
}

// Stopping at ';' lets "graph; A-->B" still give "graph".
std::string_view firstWord(std::string_view s) {
  std::size_t e = 0;
  while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != ';') ++e;
  return s.substr(0, e);
}

}  // namespace

DiagramLayout parseMermaid(std::string_view source) {
  if (countCodePoints(source, kMaxSourceChars) > kMaxSourceChars)
    throw MermaidError("the diagram is longer than " + std::to_string(kMaxSourceChars) + " characters");
  const std::vector<SourceLine> lines = splitLines(source);
  if (lines.empty()) throw MermaidError("the source is empty: expected a mermaid flowchart, class or sequence diagram");

  const std::string_view kindWord = firstWord(lines.front().text);
  ParseReport report;
  ParsedDiagram diagram;
  if (kindWord == "graph" || kindWord == "flowchart" || kindWord == "flowchart-elk") {
    diagram = parseFlowchart(lines, report);
  } else if (kindWord == "classDiagram" || kindWord == "classDiagram-v2") {
    diagram = parseClassDiagram(lines, report);
  } else if (kindWord == "sequenceDiagram") {
    diagram = parseSequence(lines, report);
  } else {
    throw MermaidError("line " + std::to_string(lines.front().number) + ": " + quoteForMessage(kindWord) +
                       " is not a mermaid flowchart, class or sequence diagram");
  }

  // Mostly readable input is drawn with what could be read; otherwise the first fault is named.
  const bool unreadable = diagram.nodes.empty() ||
                          (!report.errors.empty() && report.errors.size() >= static_cast<std::size_t>(report.readable));
  // A tie counts as unreadable: two errors against two readable statements reject the diagram,
  // against three they do not.
  if (unreadable) {
    if (!report.errors.empty()) throw MermaidError(report.errors.front());
    throw MermaidError("line " + std::to_string(lines.front().number) + ": the diagram has no nodes");
  }
  // Checked again on the final counts, since resolving a flowchart's edges can still add a node.
  checkLimits(diagram.nodes.size(), diagram.edges.size());
  return diagram.kind == DiagramKind::sequence ? layoutSequence(diagram) : layoutGraph(diagram);
}

}  // namespace core::diagram
