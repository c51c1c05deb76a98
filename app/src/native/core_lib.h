// The bridge's entry object: loads the native core, checks its interface hash and holds the
// bridge state for the rest of the process. Start-up awaits CoreLib::instance().init() once.
#pragma once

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

  QCoro::Task<void> init();
  bool isInitialised() const { return state_ != nullptr; }

  // The generated API; throws BridgeStateError before init() has completed.
  bridge::CoreLibApi& api() const;
  // The path actually loaded, or empty.
  QString loadedPath() const;

 private:
  struct State;
  void initNow();

  Options options_;
  std::unique_ptr<State> state_;
};

}  // namespace native
