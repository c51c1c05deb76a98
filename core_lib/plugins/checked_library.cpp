#include "plugins/checked_library.h"

#include <dlfcn.h>

namespace core::plugins {

CheckedLibrary openChecked(const std::string& path, const char* hashSymbol, std::uint32_t hash,
                           const std::string& what) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    return {nullptr, what + " could not be loaded: " + std::string(e ? e : path)};
  }
  using HashFn = std::uint32_t (*)();
  auto theirs = reinterpret_cast<HashFn>(dlsym(handle, hashSymbol));
  if (!theirs) return {nullptr, what + " " + path + " lacks its entry points."};
  if (theirs() != hash)
    return {nullptr, what + " " + path + " has interface " + std::to_string(theirs()) + ", the core " +
                         std::to_string(hash) + ": the two are out of sync."};
  return {handle, {}};
}

void* entryPoint(const CheckedLibrary& library, const char* symbol) {
  return library.handle ? dlsym(library.handle, symbol) : nullptr;
}

}  // namespace core::plugins
