#include "native/core_lib.h"

#include "native/bridge_generated.h"
#include "native/ports.h"

#include "engine/program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace native {

namespace {

#ifdef VANTRELLE_DEV_CORE_LOCATIONS
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

bridge_iface::ShutdownFn g_shutdown = nullptr;
bool g_shutdownRegistered = false;

void runShutdown() {
  bridge::Ports::shutdown();
  if (auto fn = std::exchange(g_shutdown, nullptr)) fn(nullptr);
}

QString dlError() {
  const char* e = dlerror();
  return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

struct Loaded {
  void* handle = nullptr;
  QString path;
  QString description;
};

bool& developmentLocationsForTests() {
  static bool allowed = false;
  return allowed;
}

Loaded openLibrary(const CoreLib::Options& options) {
  QStringList notes;
  const QString exeDir =
      options.executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.executableDir;
  const QString file = QString::fromLatin1(CoreLib::kLibraryFile);
  // Nothing is ever looked up relative to the working directory: a planted file there is not ours.
  if (options.developmentLocations) {
    // 1. The folder the developer variable names.
    const QByteArray devDir = qgetenv(CoreLib::kDevDirVariable);
    if (!devDir.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(devDir))) {
      const QString path = QDir(QString::fromLocal8Bit(devDir)).absoluteFilePath(file);
      if (QFileInfo::exists(path)) {
        void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h) throw BridgeError(QStringLiteral("Failed to load %1: %2").arg(path, dlError()).toStdString());
        return {h, path, QStringLiteral("development build output %1").arg(path)};
      }
      notes << QStringLiteral("%1 was tried and does not exist").arg(path);
    }
  }
  // 2. The shipped library beside the executable, or in the installed program's private folder
  //    (in a build tree: that tree's own core).
  const QString shipped = engine::programLibraryPath(file, exeDir);
  void* h = dlopen(QFile::encodeName(shipped).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!h) throw BridgeError(QStringLiteral("Failed to load %1: %2").arg(shipped, dlError()).toStdString());
  notes << QStringLiteral("loaded %1").arg(shipped);
  return {h, shipped, notes.join(QStringLiteral("; "))};
}

}  // namespace

struct CoreLib::State {
  QString path;
  std::unique_ptr<bridge::CoreLibWire> wire;
  std::unique_ptr<bridge::CoreLibApiImpl> api;
};

CoreLib::Options::Options() : developmentLocations(kDevelopmentBuild || developmentLocationsForTests()) {}

bool CoreLib::developmentBuild() { return kDevelopmentBuild; }

}  // namespace native

// The test harness lets the scripted fake core be loaded in any build type (see core_lib.h).
extern "C" Q_DECL_EXPORT void vantrelle_testing_allow_development_core() {
  native::developmentLocationsForTests() = true;
}

namespace native {

CoreLib& CoreLib::instance() {
  static CoreLib* lib = new CoreLib;  // never torn down: handles may be released during shutdown
  return *lib;
}

CoreLib::CoreLib(Options options) : options_(std::move(options)) {}
CoreLib::~CoreLib() = default;

bridge::CoreLibApi& CoreLib::api() const {
  if (!state_)
    throw BridgeStateError(
        "CoreLib has not been initialised. Did you forget to call `co_await CoreLib::instance().init()`? "
        "If the bridge's entry object has another name, call init() on that object instead.");
  return *state_->api;
}

QString CoreLib::loadedPath() const { return state_ ? state_->path : QString(); }

QCoro::Task<void> CoreLib::init() {
  initNow();
  co_return;
}

void CoreLib::initNow() {
  if (state_) throw BridgeStateError("CoreLib::init must not be called twice: the bridge is already initialised.");
  Loaded lib = openLibrary(options_);
  auto wire = std::make_unique<bridge::CoreLibWire>(lib.handle, lib.description);
  std::int32_t theirs = wire->interfaceHash()();
  if (theirs != bridge_iface::kInterfaceHash)
    throw BridgeStateError(QStringLiteral("Native-core interface hash mismatch: the UI program has %1, the library "
                                          "has %2. The two sides are out of sync (was one of them rebuilt without "
                                          "the other?).")
                               .arg(bridge_iface::kInterfaceHash)
                               .arg(theirs)
                               .toStdString());
  auto api = std::make_unique<bridge::CoreLibApiImpl>(*wire);
  wire->storePostMessage()(&bridge::hostPostMessage);
  static const bridge_iface::MessagingTable table{1, &bridge::hostPostMessage};
  wire->initMessaging()(&table);
  if (!g_shutdownRegistered) {
    g_shutdown = wire->createShutdownCallback()();
    g_shutdownRegistered = true;
    qAddPostRoutine(&runShutdown);
  }
  state_ = std::make_unique<State>(State{lib.path, std::move(wire), std::move(api)});
}

}  // namespace native
