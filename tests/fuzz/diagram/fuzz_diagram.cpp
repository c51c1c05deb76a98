// Any input either lays out into a well-formed layout or fails with a MermaidError.
#include "diagram/mermaid.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace core::diagram;

// MermaidError is the one exception caught here; any other type escapes and ends the run just as
// an abort does. A source without nodes must therefore throw, since an empty layout aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  try {
    const DiagramLayout l = parseMermaid(source);
    if (l.nodes.empty() || !std::isfinite(l.width) || !std::isfinite(l.height)) std::abort();
    for (const auto& n : l.nodes)
      if (!std::isfinite(n.x) || !std::isfinite(n.y) || n.width <= 0 || n.height <= 0) std::abort();
    // Edges name nodes by index, so both ends must lie below the node count: with 3 nodes, 2
    // passes and 3 aborts.
    for (const auto& e : l.edges) {
      if (e.from >= l.nodes.size() || e.to >= l.nodes.size() || e.points.size() < 2) std::abort();
      for (const auto& p : e.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
  } catch (const MermaidError&) {
  }
  return 0;
}
