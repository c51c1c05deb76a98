// The diagrams' Graphviz layout is a library beside the core: loading the core maps no Graphviz,
// the first graph laid out opens the library, a sequence diagram (laid out by the core itself)
// does not, and a library that is missing, lacks its entry points or was built against another
// interface is refused with a reason.
#include "diagram/graph_engine.h"
#include "diagram/mermaid.h"
#include "process_maps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace core::diagram;
using testing::HasSubstr;
using testing_support::mappedHere;

// Runs first (the test order is the file's): nothing has laid out a diagram yet.
TEST(DiagramLibrary, OpensAtTheFirstGraphAndNotWithTheCore) {
  EXPECT_FALSE(mappedHere("/libgvc.so"));
  EXPECT_FALSE(mappedHere(kDiagramLibraryFile));
  const DiagramLayout sequence = parseMermaid("sequenceDiagram\n  Alice->>Bob: hello\n");
  EXPECT_EQ(sequence.kind, DiagramKind::sequence);
  EXPECT_FALSE(mappedHere("/libgvc.so")) << "a sequence diagram opened the graph engine";

  const DiagramLayout graph = parseMermaid("flowchart LR\n  subgraph api [API]\n    a[Client] -->|calls| b[Server]\n  end\n");
  EXPECT_TRUE(mappedHere("/libgvc.so"));
  ASSERT_EQ(graph.nodes.size(), 2u);
  ASSERT_EQ(graph.edges.size(), 1u);
  ASSERT_EQ(graph.groups.size(), 1u);
  EXPECT_EQ(graph.groups[0].label, "API");
  EXPECT_LT(graph.nodes[0].x + graph.nodes[0].width, graph.nodes[1].x) << "left to right";
  EXPECT_GE(graph.edges[0].points.size(), 2u);
}

TEST(DiagramLibrary, OnlyTheLibraryBuiltWithTheCoresInterfaceIsAccepted) {
  const std::string dir = VANTRELLE_TEST_LIBRARY_DIR;
  struct Case {
    std::string path;
    const char* reason;
  } refused[] = {
      {dir + "/libno_such_diagram.so", "could not be loaded"},
      {dir + "/libcore_lib.so", "lacks its entry points"},
      {VANTRELLE_TEST_STALE_DIAGRAM, "out of sync"},
  };
  for (const Case& c : refused) EXPECT_THAT(diagramLibraryRefusal(c.path), HasSubstr(c.reason)) << c.path;
  EXPECT_EQ(diagramLibraryRefusal(dir + "/" + kDiagramLibraryFile), "");
}
