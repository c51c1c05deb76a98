// A diagram library built against another interface than the core's.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t vantrelle_diagram_interface_hash() {
  return VANTRELLE_DIAGRAM_INTERFACE_HASH ^ 0x1u;
}
