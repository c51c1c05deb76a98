#include "native/core_lib.h"

#include "native/bridge_generated.h"
#include "native/ports.h"

#include "engine/program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QFutureInterface>
#include <QStringList>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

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

namespace {

// What the worker thread leaves: the opened library and its interface hash, or its failure.
struct Opened {
  Loaded lib;
  std::unique_ptr<bridge::CoreLibWire> wire;
  std::int32_t theirHash = 0;
  std::exception_ptr failure;
};

std::shared_ptr<Opened> openOnWorker(CoreLib::Options options) {
  auto out = std::make_shared<Opened>();
  try {
    out->lib = openLibrary(options);
    out->wire = std::make_unique<bridge::CoreLibWire>(out->lib.handle, out->lib.description);
    out->theirHash = out->wire->interfaceHash()();
  } catch (...) {
    out->failure = std::current_exception();
  }
  return out;
}

}  // namespace

struct CoreLib::Attempt {
  CoreLib::Options options;
  // Finished by the worker; exists from the announcement on, so it can be awaited before it runs.
  QFutureInterface<std::shared_ptr<Opened>> promise;
  QFuture<std::shared_ptr<Opened>> opening;
  bool begun = false;
  bool settled = false;
  std::exception_ptr failure;

  Attempt() {
    promise.reportStarted();
    opening = promise.future();
  }
  void begin() {
    if (begun) return;
    begun = true;
    QThreadPool::globalInstance()->start([promise = promise, options = options]() mutable {
      promise.reportResult(openOnWorker(std::move(options)));
      promise.reportFinished();
    });
  }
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
CoreLib::~CoreLib() {
  // The worker holds nothing of this object, but its library must not be half-installed later.
  if (attempt_ && attempt_->begun) attempt_->opening.waitForFinished();
}

bridge::CoreLibApi& CoreLib::api() const {
  if (!state_ && attempt_) {
    // A call made while the library is loading waits for it rather than failing.
    const std::shared_ptr<Attempt> attempt = attempt_;
    attempt->begin();
    attempt->opening.waitForFinished();
    settle(attempt);
  }
  if (!state_)
    throw BridgeStateError(
        "CoreLib has not been initialised. Did you forget to call `co_await CoreLib::instance().init()`? "
        "If the bridge's entry object has another name, call init() on that object instead.");
  return *state_->api;
}

QString CoreLib::loadedPath() const { return state_ ? state_->path : QString(); }

void CoreLib::announceLoading() {
  if (state_ || attempt_) return;
  Options options = options_;
  // Read here: the worker must not ask the application object.
  if (options.executableDir.isEmpty()) options.executableDir = QCoreApplication::applicationDirPath();
  auto attempt = std::make_shared<Attempt>();
  attempt->options = std::move(options);
  attempt_ = attempt;
  // Installed as soon as it is there, whether or not anybody awaits it yet.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    attempt->opening.then(app, [this, alive = lifetime_.watch(), attempt](std::shared_ptr<Opened>) {
      if (!alive) return;
      try {
        settle(attempt);
      } catch (...) {
        // Kept on the attempt for whoever awaits it.
      }
    });
  }
}

void CoreLib::startLoading() {
  if (state_) return;
  announceLoading();
  attempt_->begin();
}

QCoro::Task<void> CoreLib::ready() {
  if (state_) co_return;
  if (!attempt_) startLoading();
  auto alive = lifetime_.watch();
  const std::shared_ptr<Attempt> attempt = attempt_;
  if (!attempt->settled) {
    QFuture<std::shared_ptr<Opened>> opening = attempt->opening;
    co_await opening;
    if (!alive) throw BridgeStateError("The bridge's entry object was destroyed while its library was loading.");
  }
  settle(attempt);
}

QCoro::Task<void> CoreLib::init() {
  if (state_) throw BridgeStateError("CoreLib::init must not be called twice: the bridge is already initialised.");
  auto loading = ready();
  co_await std::move(loading);
}

void CoreLib::settle(const std::shared_ptr<Attempt>& attempt) const {
  if (!attempt->settled) {
    attempt->settled = true;
    if (attempt_ == attempt) attempt_.reset();
    try {
      const std::shared_ptr<Opened> opened = attempt->opening.result();
      if (opened->failure) std::rethrow_exception(opened->failure);
      if (opened->theirHash != bridge_iface::kInterfaceHash)
        throw BridgeStateError(QStringLiteral("Native-core interface hash mismatch: the UI program has %1, the library "
                                              "has %2. The two sides are out of sync (was one of them rebuilt without "
                                              "the other?).")
                                   .arg(bridge_iface::kInterfaceHash)
                                   .arg(opened->theirHash)
                                   .toStdString());
      bridge::CoreLibWire& wire = *opened->wire;
      auto api = std::make_unique<bridge::CoreLibApiImpl>(wire);
      wire.storePostMessage()(&bridge::hostPostMessage);
      static const bridge_iface::MessagingTable table{1, &bridge::hostPostMessage};
      wire.initMessaging()(&table);
      if (!g_shutdownRegistered) {
        g_shutdown = wire.createShutdownCallback()();
        g_shutdownRegistered = true;
        qAddPostRoutine(&runShutdown);
      }
      state_ = std::make_unique<State>(State{opened->lib.path, std::move(opened->wire), std::move(api)});
    } catch (...) {
      attempt->failure = std::current_exception();
    }
  }
  if (attempt->failure) std::rethrow_exception(attempt->failure);
}

}  // namespace native
