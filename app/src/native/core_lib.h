// The bridge's entry object: loads the native core, checks its interface hash and holds the
// bridge state for the rest of the process. Start-up announces the load, begins it on a worker
// thread once the first page is painted (the core's many libraries would hold that page up) and
// awaits ready(); init() is the same load awaited on the spot.
#pragma once

#include "engine/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace native {

namespace bridge {
class CoreLibApi;
class CoreLibWire;
}  // namespace bridge

class CoreLib {
 public:
  // Where the library is looked for. Only a Debug build first tries the folder the developer
  // variable names (an absolute path); every build then loads the library next to the
  // executable, which in a build tree is that tree's own core. The test harness turns the
  // development locations on through vantrelle_testing_allow_development_core(). Beside the
  // executable also means the installed program's private folder (engine::programLibraryPath).
  struct Options {
    bool developmentLocations;
    QString executableDir;  // empty: the application's directory
    Options();
  };
  static constexpr const char* kDevDirVariable = "VANTRELLE_CORE_LIB_DIR";
  static constexpr const char* kLibraryFile = "libcore_lib.so";

  static CoreLib& instance();
  // Whether this is a Debug build (the only kind that looks in the development locations).
  static bool developmentBuild();

  explicit CoreLib(Options options = Options());
  ~CoreLib();
  CoreLib(const CoreLib&) = delete;
  CoreLib& operator=(const CoreLib&) = delete;

  // Loads and verifies the library; fails with BridgeStateError once it has succeeded.
  QCoro::Task<void> init();
  // Announces the load that startLoading() begins later. From then on ready() waits for it and a
  // call of api() begins it on the spot and waits, instead of failing.
  void announceLoading();
  // Begins loading and verifying the library on a worker thread (announcing it first) and returns
  // at once; does nothing while a load is under way or once one has succeeded. A failed load may
  // be started again. While the loader maps the library no other thread of the process can load
  // a library or start a thread, so the caller picks a quiet moment.
  void startLoading();
  // Completes when the library is loaded and verified; starts the load when none is announced;
  // throws the load's failure.
  QCoro::Task<void> ready();
  bool isInitialised() const { return state_ != nullptr; }
  // Announced or under way, not yet settled.
  bool isLoading() const { return attempt_ != nullptr; }

  // The generated API. While a load is announced or under way this waits for it (blocking the
  // calling thread) and then answers or throws the load's failure; with none it throws
  // BridgeStateError. For the UI thread, like every call of the bridge.
  bridge::CoreLibApi& api() const;
  // The path actually loaded, or empty.
  QString loadedPath() const;

 private:
  struct State;
  struct Attempt;
  // Installs the state from a finished attempt on the calling thread, or throws its failure.
  void settle(const std::shared_ptr<Attempt>& attempt) const;

  Options options_;
  mutable std::unique_ptr<State> state_;
  mutable std::shared_ptr<Attempt> attempt_;
  engine::Lifetime lifetime_;
};

}  // namespace native
