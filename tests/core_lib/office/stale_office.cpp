// An office library built against another interface than the core's.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t vantrelle_office_interface_hash() {
  return VANTRELLE_OFFICE_INTERFACE_HASH ^ 0x1u;
}
