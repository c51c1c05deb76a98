// Graph layout: the boxes' sizes here, their placement by the diagram library beside the core,
// opened at the first graph and checked against the interface this core was built with.
#include "diagram/graph_engine.h"
#include "diagram/layout.h"
#include "diagram/mermaid.h"
#include "plugins/checked_library.h"

#include <mutex>
#include <string>

namespace core::diagram {
namespace {

struct DiagramLibrary {
  LayOutGraphFn layOut = nullptr;
  std::string failure;
};

std::string checkedOpen(const std::string& path, DiagramLibrary& library) {
  const plugins::CheckedLibrary checked =
      plugins::openChecked(path, kDiagramHashSymbol, VANTRELLE_DIAGRAM_INTERFACE_HASH, "The diagram engine");
  if (!checked.handle) return checked.failure;
  library.layOut = reinterpret_cast<LayOutGraphFn>(plugins::entryPoint(checked, kLayOutGraphSymbol));
  if (!library.layOut) return "The diagram engine " + path + " lacks its entry points.";
  return {};
}

// Opened once for the process; a failure is kept and given to every later call.
const DiagramLibrary& diagramLibrary() {
  return plugins::openedOnce<DiagramLibrary, checkedOpen>(kDiagramLibraryFile, "Diagrams: layout library");
}

// Graphviz keeps global state: one layout at a time.
std::mutex& graphvizMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string diagramLibraryRefusal(const std::string& path) {
  DiagramLibrary library;
  return checkedOpen(path, library);
}

DiagramLayout runGraphEngine(const ParsedDiagram& diagram, const std::vector<BoxSize>& sizes, bool withClusters) {
  const DiagramLibrary& library = diagramLibrary();
  std::lock_guard lock(graphvizMutex());
  if (!library.failure.empty()) throw MermaidError(library.failure);
  DiagramLayout layout;
  std::string error;
  if (!library.layOut(&diagram, &sizes, withClusters, &layout, &error)) throw MermaidError(error);
  return layout;
}

DiagramLayout layoutGraph(const ParsedDiagram& d) {
  std::vector<BoxSize> sizes;
  sizes.reserve(d.nodes.size());
  for (const auto& n : d.nodes) sizes.push_back(nodeBoxSize(n, d.kind));
  try {
    return runGraphEngine(d, sizes, true);
  } catch (const MermaidError&) {
    if (d.groups.empty()) throw;
  }
  // Some group arrangements trip the engine's cluster ranking; the nodes still read without them.
  return runGraphEngine(d, sizes, false);
}

}  // namespace core::diagram
