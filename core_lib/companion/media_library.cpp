// Loads the phone link's media library on the first call and checks it against the interface
// this core was built with.
#include "companion/peer.h"
#include "plugins/beside_core.h"

#include <QDebug>

#include <dlfcn.h>

#include <chrono>

#include <mutex>
#include <stdexcept>

namespace core::companion {

namespace {

// The library at `path`, loaded and checked as openMediaLibrary says.
void* openCheckedLibrary(const std::string& path) {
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
  return library;
}

}  // namespace

MakePeerFn openMediaLibrary(const std::string& path) {
  return reinterpret_cast<MakePeerFn>(dlsym(openCheckedLibrary(path), kMakePeerSymbol));
}

namespace {

struct MediaLibrary {
  MakePeerFn make = nullptr;
  PrepareMediaFn prepare = nullptr;
  std::string failure;
};

// Loaded once for the process; a failure is kept and given to every later call.
const MediaLibrary& mediaLibrary() {
  static MediaLibrary library;
  static std::once_flag once;
  std::call_once(once, [] {
    const auto began = std::chrono::steady_clock::now();
    const std::string path = plugins::besideCore(kMediaLibraryFile);
    try {
      void* handle = openCheckedLibrary(path);
      library.make = reinterpret_cast<MakePeerFn>(dlsym(handle, kMakePeerSymbol));
      library.prepare = reinterpret_cast<PrepareMediaFn>(dlsym(handle, kPrepareMediaSymbol));
    } catch (const std::exception& e) {
      library.failure = e.what();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    qInfo().noquote() << "Companion: media library" << (library.make ? "loaded in" : "refused after") << ms.count()
                      << "ms";
  });
  return library;
}

}  // namespace

void prepareMediaStack() {
  const MediaLibrary& library = mediaLibrary();
  if (!library.prepare) return;
  const auto began = std::chrono::steady_clock::now();
  library.prepare();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  qInfo().noquote() << "Companion: media stack prepared in" << ms.count() << "ms";
}

std::shared_ptr<Peer> makePeer(PeerCallbacks callbacks, PeerOptions options) {
  const MediaLibrary& library = mediaLibrary();
  if (!library.make) throw std::runtime_error(library.failure);
  std::string error;
  Peer* peer = library.make(&callbacks, &options, &error);
  if (!peer) throw std::runtime_error(error.empty() ? std::string("The phone link could not start.") : error);
  return std::shared_ptr<Peer>(peer);
}

}  // namespace core::companion
