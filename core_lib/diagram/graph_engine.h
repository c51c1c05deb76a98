// Graph layout through Graphviz's dot engine: libcore_diagram.so beside the core, opened and
// checked at the first graph laid out, so that loading the core maps no Graphviz. Both libraries
// are built from this header and the diagram types it passes; their hash is the interface.
#pragma once

#include "diagram/layout.h"
#include "diagram/parsed_diagram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core::diagram {

// In the core: the layout of `diagram` with a box of sizes[i] for node i, its groups as clusters
// when withClusters. Opens the library on its first call; throws MermaidError with the engine's
// message, or when the library is missing or out of sync with the core.
DiagramLayout runGraphEngine(const ParsedDiagram& diagram, const std::vector<BoxSize>& sizes, bool withClusters);
// Why the core would refuse the library at `path` (empty: it would take it).
std::string diagramLibraryRefusal(const std::string& path);

// The library's entry point: false with the message for the user in *error.
using LayOutGraphFn = bool (*)(const ParsedDiagram* diagram, const std::vector<BoxSize>* sizes, bool withClusters,
                               DiagramLayout* layout, std::string* error);
constexpr const char* kDiagramLibraryFile = "libcore_diagram.so";
constexpr const char* kDiagramHashSymbol = "vantrelle_diagram_interface_hash";
constexpr const char* kLayOutGraphSymbol = "vantrelle_diagram_lay_out_graph";

}  // namespace core::diagram
