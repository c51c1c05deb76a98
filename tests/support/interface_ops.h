// Operation ids by name, read from the interface description at compile time, so that a test
// names the operation it scripts or calls and a renumbering in interface.def cannot go unnoticed.
#pragma once

#include "bridge/interface_table.h"

#include <cstdint>
#include <string_view>

namespace testing_support {

consteval std::int32_t opId(std::string_view owner, std::string_view name) {
  for (const auto& op : bridge_iface::kOps)
    if (op.owner == owner && op.name == name) return op.id;
  throw "no such operation in interface.def";
}
// A top-level operation.
consteval std::int32_t opId(std::string_view name) { return opId("Top", name); }

}  // namespace testing_support
