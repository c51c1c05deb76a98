// Mermaid source (flowchart, class diagram, sequence diagram) to a laid-out diagram.
#pragma once

#include "diagram/layout_types.h"

#include <stdexcept>
#include <string_view>

namespace core::diagram {

// what() is shown to the user: it says what is wrong and, where it can, on which line.
class MermaidError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxSourceChars = 20000;
inline constexpr std::size_t kMaxNodes = 300;
inline constexpr std::size_t kMaxEdges = 300;  // links of a flowchart or class diagram

// Parses and lays out the source; lines that cannot be read are left out as long as most of the
// diagram can be read. Throws MermaidError otherwise. Safe to call from any thread.
DiagramLayout parseMermaid(std::string_view source);

}  // namespace core::diagram
