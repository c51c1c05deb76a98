// Loads the phone link's media library on the first call and checks it against the interface
// this core was built with.
#include "companion/peer.h"

#include <QDebug>

#include <dlfcn.h>

#include <chrono>

#include <mutex>
#include <stdexcept>

namespace core::companion {

namespace {

std::string folderOfThisLibrary() {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&folderOfThisLibrary), &self) || !self.dli_fname) return {};
  const std::string path = self.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

MakePeerFn openMediaLibrary(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    throw std::runtime_error("The phone link's media library could not be loaded: " + std::string(e ? e : path));
  }
  auto hash = reinterpret_cast<MediaInterfaceHashFn>(dlsym(library, kMediaHashSymbol));
  auto make = reinterpret_cast<MakePeerFn>(dlsym(library, kMakePeerSymbol));
  // Left loaded when refused: its code is never run, and unloading it is no safer.
  if (!hash || !make) throw std::runtime_error("The phone link's media library " + path + " lacks its entry points.");
  if (hash() != VANTRELLE_MEDIA_INTERFACE_HASH)
    throw std::runtime_error("The phone link's media library " + path + " has interface " + std::to_string(hash()) +
                             ", the core " + std::to_string(VANTRELLE_MEDIA_INTERFACE_HASH) +
                             ": the two are out of sync (was one rebuilt without the other?).");
  return make;
}

std::shared_ptr<Peer> makePeer(PeerCallbacks callbacks, PeerOptions options) {
  // Loaded once for the process; a failure is kept and given to every later call.
  static std::once_flag once;
  static MakePeerFn make = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const auto began = std::chrono::steady_clock::now();
    try {
      make = openMediaLibrary(folderOfThisLibrary() + "/" + kMediaLibraryFile);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    qInfo().noquote() << "Companion: media library" << (make ? "loaded in" : "refused after") << ms.count() << "ms";
  });
  if (!make) throw std::runtime_error(failure);
  std::string error;
  Peer* peer = make(&callbacks, &options, &error);
  if (!peer) throw std::runtime_error(error.empty() ? std::string("The phone link could not start.") : error);
  return std::shared_ptr<Peer>(peer);
}

}  // namespace core::companion
