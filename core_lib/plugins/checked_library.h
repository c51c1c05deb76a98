// Opening a library the core loads on first use and checking it against the interface the core
// was built with (the hash of the header both are built from).
#pragma once

#include "plugins/beside_core.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace core::plugins {

struct CheckedLibrary {
  void* handle = nullptr;  // null when refused
  std::string failure;     // why it was refused, for the user
};

// The library at `path` when its `hashSymbol` gives `hash`; `what` names it in the reasons
// ("The document reader"). A refused library is left loaded: its code is never run, and
// unloading it is no safer.
CheckedLibrary openChecked(const std::string& path, const char* hashSymbol, std::uint32_t hash,
                           const std::string& what);

// The entry point `symbol` of a library openChecked took, or null.
void* entryPoint(const CheckedLibrary& library, const char* symbol);

// Runs `open` (why it refused the library, or empty) and logs how long it took under `name`.
std::string timedOpen(const char* name, const std::function<std::string()>& open);

// The library `file` beside the core, filled by Open (which gives why it refused, or empty) once
// for the process; a failure stays in its `failure` for every later call.
template <typename Library, std::string (*Open)(const std::string& path, Library& library)>
const Library& openedOnce(const char* file, const char* name) {
  static Library library;
  static std::once_flag once;
  std::call_once(once, [&] { library.failure = timedOpen(name, [&] { return Open(besideCore(file), library); }); });
  return library;
}

}  // namespace core::plugins
