// Reads the diagram sources kept with the tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace diagram_test {

inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VANTRELLE_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : "tests/data") + "/diagram/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline constexpr const char* kFixtures[] = {"architecture.mmd", "pipeline_lr.mmd", "checkout_sequence.mmd", "shop_classes.mmd"};

}  // namespace diagram_test
