// Reads the diagram sources kept with the tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace diagram_test {

// The directory comes from VANTRELLE_TEST_DATA; when that is unset, tests/data is looked up
// relative to the working directory. A file that cannot be opened raises no error here and gives
// an empty string, which parseMermaid then rejects as an empty source.
inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VANTRELLE_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : "tests/data") + "/diagram/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A flowchart of `groups` groups of `perGroup` nodes named g<k>n<i>, chained inside each group and
// joined across groups, plus `loose` nodes outside any group.
inline std::string generatedFlowchart(const char* direction, int groups, int perGroup, int loose) {
  std::string s = std::string("flowchart ") + direction + "\n";
  for (int g = 0; g < groups; ++g) {
    s += "  subgraph G" + std::to_string(g) + " [Group " + std::to_string(g) + "]\n";
    for (int i = 0; i < perGroup; ++i) {
      const std::string id = "g" + std::to_string(g) + "n" + std::to_string(i);
      s += "    " + id + "[Service " + std::to_string(g) + "." + std::to_string(i) + "]\n";
      if (i > 0) s += "    g" + std::to_string(g) + "n" + std::to_string(i - 1) + " --> " + id + "\n";
    }
    s += "  end\n";
  }
  for (int i = 0; i < loose; ++i) {
    s += "  l" + std::to_string(i) + "([Loose " + std::to_string(i) + "])\n";
    // Skipped without groups, since the target is picked modulo their number. With 3 groups of 5,
    // l3 links to g0n3 (3 % 3 = 0, 3 % 5 = 3).
    if (groups > 0)
      s += "  l" + std::to_string(i) + " -->|call " + std::to_string(i) + "| g" + std::to_string(i % groups) + "n" +
           std::to_string(i % std::max(perGroup, 1)) + "\n";
    if (i > 0) s += "  l" + std::to_string(i - 1) + " -.-> l" + std::to_string(i) + "\n";
  }
  // Joins the last node of each group to the first of the next, g0n4 --> g1n0 for groups of 5, so
  // perGroup must be at least 1 here.
  for (int g = 1; g < groups; ++g)
    s += "  g" + std::to_string(g - 1) + "n" + std::to_string(perGroup - 1) + " --> g" + std::to_string(g) + "n0\n";
  return s;
}

// The classes form a binary tree: class i hangs from class (i - 1) / 2, so n classes give n - 1
// relations. The relation cycles with i % 3 and odd classes add a label: C3 gives "C1 <|-- C3 :
// owns", C4 gives a composition from C1 with cardinalities.
inline std::string generatedClasses(int n) {
  std::string s = "classDiagram\n";
  for (int i = 0; i < n; ++i) {
    s += "  class C" + std::to_string(i) + " {\n    +String field" + std::to_string(i) +
         "\n    +int count\n    +run(int times) bool\n  }\n";
    if (i > 0)
      s += "  C" + std::to_string((i - 1) / 2) +
           (i % 3 == 0   ? " <|-- "
            : i % 3 == 1 ? " \"1\" *-- \"many\" "
                         : " --> ") +
           "C" + std::to_string(i) + (i % 2 ? " : owns" : "") + "\n";
  }
  return s;
}

// Both the geometry and the picture tests walk this list, so a name added here is laid out and
// painted too.
inline constexpr const char* kFixtures[] = {"architecture.mmd",   "pipeline_lr.mmd", "checkout_sequence.mmd",
                                            "shop_classes.mmd",   "chat_system.mmd", "login_sequence.mmd",
                                            "library_classes.mmd"};

}  // namespace diagram_test
