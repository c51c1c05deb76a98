/*
 * Opens a shared library, compares the interface hash it reports with the caller's, and returns
 * either a handle or a reason for refusal. Entry points are then looked up through that handle.
 */
#include "plugins/checked_library.h"

#include <QDebug>

#include <dlfcn.h>

#include <chrono>

namespace core::plugins {

CheckedLibrary openChecked(const std::string& path, const char* hashSymbol, std::uint32_t hash,
                           const std::string& what) {
  // RTLD_NOW resolves the functions it needs here, so a missing one is a reported failure and not
  // a crash at first use. RTLD_LOCAL keeps its symbols from satisfying libraries loaded later.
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
  // The check matters: with glibc a null handle means RTLD_DEFAULT, and dlsym would search the
  // whole process.
  return library.handle ? dlsym(library.handle, symbol) : nullptr;
}

std::string timedOpen(const char* name, const std::function<std::string()>& open) {
  const auto began = std::chrono::steady_clock::now();
  std::string failure = open();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  qInfo().noquote() << name << (failure.empty() ? "loaded in" : "refused after") << ms.count() << "ms";
  return failure;
}

}  // namespace core::plugins
