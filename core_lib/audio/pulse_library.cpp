#include "audio/pulse_library.h"

#include "audio/pulse.h"

#include <dlfcn.h>

namespace core::audio {
namespace {

constexpr const char* kPulseLibraryFile = "libpulse.so.0";

// Fills `library` from the library at `file`; the reason it could not, or empty.
std::string bindPulse(const char* file, PulseLibrary& library) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);  // kept for the process
  if (!handle) {
    const char* e = dlerror();
    return std::string("The sound server's client library could not be loaded: ") + (e ? e : file);
  }
#define VANTRELLE_PULSE_BIND(name)                                          \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (!library.name) return std::string("The sound server's client library ") + file + " lacks " #name ".";
  VANTRELLE_PULSE_FUNCTIONS(VANTRELLE_PULSE_BIND)
#undef VANTRELLE_PULSE_BIND
  return {};
}

}  // namespace

const PulseLibrary& pulse() {
  static PulseLibrary library;
  static const std::string failure = bindPulse(kPulseLibraryFile, library);
  if (!failure.empty()) throw AudioError(failure);
  return library;
}

}  // namespace core::audio
