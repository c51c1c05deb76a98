// Opening a library the core loads on first use and checking it against the interface the core
// was built with (the hash of the header both are built from).
#pragma once

#include <cstdint>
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

}  // namespace core::plugins
