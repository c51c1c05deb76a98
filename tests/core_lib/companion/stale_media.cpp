// A media library built against another interface: its hash is not the core's.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t vantrelle_media_interface_hash() {
  return VANTRELLE_MEDIA_INTERFACE_HASH ^ 0x1u;
}
extern "C" __attribute__((visibility("default"))) void* vantrelle_media_make_peer(void*, const void*, void*) {
  return nullptr;
}
