// Entry of the UI program: the crash reporter first, then the start-up steps in their fixed
// order, then the root view.
#include "startup.h"
#include "startup_background.h"

#include "account_readers.h"
#include "app_dirs.h"
#include "auth_state.h"
#include "cloud_sync.h"
#include "components/resume/save_resume_projects.h"
#include "components/phone_session/phone_session_page.h"
#include "components/startup/database_problem_page.h"
#include "components/startup/startup_failure_page.h"
#include "components/ui/app_dialog.h"
#include "core/llm_service.h"
#include "fonts_icons.h"
#include "main_window_ops.h"
#include "my_app.h"
#include "native/api.h"
#include "native/core_lib.h"
#include "platform_permissions.h"
#include "testing/ui_probe.h"
#include "theme.h"
#include "update_check.h"

#include "build_config.h"
#include "cloud/auth.h"
#include "cloud/cloud_app.h"
#include "crash/crash_reporter.h"
#include "engine/app_entry.h"
#include "engine/host_view.h"
#include "engine/task.h"
#include "hotkeys/hotkeys.h"
#include "window_manager/window_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

// The account state lives for the whole run and is never destroyed: nothing runs at exit.
AuthState*& authStateSlot() {
  static AuthState* slot = nullptr;
  return slot;
}

// The core's use in the window preparation: it waits for the library, which loads once the first
// page is up. A library that fails is start-up's failure, which the window then shows.
QCoro::Task<void> protectShownWindow(std::function<QCoro::Task<void>()> awaitCore,
                                     std::function<void()> enableCaptureProtection) {
  if (awaitCore) {
    bool loaded = false;
    try {
      auto waiting = awaitCore();
      co_await std::move(waiting);
      loaded = true;
    } catch (...) {
    }
    if (!loaded) co_return;
  }
  enableCaptureProtection();
}

// The taskbar hint is a core call; it is applied once the core is there, so the first page does
// not wait for it. A core that fails to load is start-up's failure, reported there.
QCoro::Task<void> applyTaskbarHint(bool hidden) {
  bool loaded = false;
  try {
    auto waiting = native::CoreLib::instance().ready();
    co_await std::move(waiting);
    loaded = true;
  } catch (...) {
  }
  if (loaded) native::setTaskbarHidden(hidden);
}

// Start-up failed before the core's load began: it is begun anyway, for the window preparation
// that runs on, and its own failure is left to that preparation.
QCoro::Task<void> loadCoreAfterFailure(std::function<QCoro::Task<void>()> loadCore) {
  try {
    auto loading = loadCore();
    co_await std::move(loading);
  } catch (...) {
  }
}

// How long the first page waits for a remembered sign-in; past it the sign-in page shows and home
// follows when the account is restored.
constexpr int kAccountBoundMs = 1500;

QString crashReportAddress() {
  const QString fromEnv = QString::fromStdString(build_config::serviceOverride("VANTRELLE_CRASH_URL"));
  return fromEnv.isEmpty() ? QString::fromLatin1(build_config::kCrashReportUrl) : fromEnv;
}

}  // namespace

void connectAccountServices() {
  AuthState::setCrashUserHook([](std::optional<QString> uid) -> QCoro::Task<void> {
    crash::setUser(uid);
    co_return;
  });
  // Read at each request, so a token exchanged later (or cleared at sign-out) is the one sent.
  answers::setProxyTokenSource(AccountReaders::signedIn().proxyToken);
  setResumeUpload([](CachedResume resume) -> QCoro::Task<void> {
    auto upload = syncResume(std::move(resume));
    co_await std::move(upload);
  });
  registerPhoneSessionPage();
}

StartupSteps StartupSteps::forHost(engine::HostView* view) {
  QPointer<engine::HostView> host(view);
  StartupSteps s;
  s.initCore = []() -> QCoro::Task<void> {
    native::CoreLib::instance().announceLoading();
    co_return;
  };
  s.awaitCore = [] { return native::CoreLib::instance().ready(); };
  s.loadCore = [host] { return loadCoreAfterFirstFrame(host); };
  s.initCloud = []() -> QCoro::Task<void> {
    cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
    // The account client begins restoring a remembered sign-in now, beside the database open.
    cloud::Auth::instance();
    co_return;
  };
  s.holdAccountRestore = [] { cloud::Auth::holdRestore(); };
  s.initWindowManager = [host]() -> QCoro::Task<window_manager::WindowManager*> {
    auto* plugin =
        host ? host->registry().find<window_manager::WindowManagerPlugin>(window_manager::kPluginName) : nullptr;
    if (!plugin || !plugin->manager().window())
      throw std::runtime_error("The window-manager plug-in is not registered.");
    co_return &plugin->manager();
  };
  s.unregisterHotKeys = []() -> QCoro::Task<void> {
    hotkeys::unregisterAll();
    co_return;
  };
  s.openGuestDatabase = [] { return openObjectStoreForUser(std::nullopt); };
  s.guestDatabaseIsNew = [] {
    try {
      return !QFileInfo::exists(databaseDirectoryFor(std::nullopt));
    } catch (const std::exception&) {
      return false;  // the open reports what is wrong with the folder
    }
  };
  s.readSettings = [](ObjectDatabase db) { return appSettings(db).get(0); };
  s.setTaskbarHidden = [](bool hidden) { engine::spawn(applyTaskbarHint(hidden), "taskbar hint"); };
  s.enableCaptureProtection = [] { native::enableCaptureProtection(); };
  s.createAuthState = [] {
    connectAccountServices();
    if (!authStateSlot()) {
      authStateSlot() = new AuthState();
      syncPendingSessionsOnSignIn(*authStateSlot());
    }
  };
  s.awaitAccount = [] { return accountShown(cloud::Auth::instance(), authStateSlot(), kAccountBoundMs); };
  s.awaitFonts = [] { return appFontsRegistered(); };
  s.startRootView = [host] {
    registerAppFonts();  // registered by now; registers them when start-up's worker did not
    AuthState* auth = authStateSlot();
    if (!host || !auth) throw std::logic_error("The root view needs the account state.");
    auto* layout = host->layout() ? host->layout() : new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new MyApp(*auth, host);
    watchFirstFrame(root);
    layout->addWidget(root);
    // Shown now rather than on the layout's next turn, so the window's first frame has the page.
    root->show();
  };
  s.resolveDatabaseProblem = [host](DatabaseProblem problem) {
    return askAboutDatabaseProblem(host, std::move(problem));
  };
  s.noticeMovedAside = [host](QString path) {
    if (!host) return;
    engine::spawn(
        showNoticeDialog(host->findChild<MyApp*>(), QStringLiteral("Your old data was kept"), movedAsideNotice(path)),
        "moved-aside notice");
  };
  return s;
}

namespace {

// The settings' steps and the root view, once the fonts are there. `firstStart`: the guest
// database is new, so no account can have been used here and the first page does not wait for
// the keyring.
QCoro::Task<void> startWithSettings(StartupSteps steps, std::optional<AppSettings> settings, bool firstStart) {
  if (steps.awaitFonts) {
    auto fonts = steps.awaitFonts();
    co_await std::move(fonts);
  }
  appThemeMode().setValue(themeModeFromName(settings ? std::optional<QString>(settings->themeMode) : std::nullopt));
  steps.setTaskbarHidden(settings ? settings->hideFromTaskbar : false);
  steps.createAuthState();
  if (steps.awaitAccount && !firstStart) {
    auto account = steps.awaitAccount();
    co_await std::move(account);
  }
  steps.startRootView();
}

// `opening` is the guest database's open, begun with the first step; `isNew`: its folder did not
// exist before that open.
QCoro::Task<void> runStepsAfterCore(StartupSteps steps, std::optional<QCoro::Task<ObjectDatabase>> opening,
                                    bool isNew) {
  if (isNew && steps.holdAccountRestore) steps.holdAccountRestore();
  co_await steps.initCloud();
  window_manager::WindowManager* wm = co_await steps.initWindowManager();
  setMainWindowManager(wm);
  co_await steps.unregisterHotKeys();

  // Runs alongside the remaining steps; its failure is its own and reaches the crash reporter.
  auto enableCaptureProtection = steps.enableCaptureProtection;
  auto awaitCore = steps.awaitCore;
  engine::spawn(prepareMainWindow([enableCaptureProtection, awaitCore]() -> QCoro::Task<void> {
                  window_manager::WindowManager* m = mainWindowManager();
                  if (!m) throw std::logic_error("The window manager is gone.");
                  m->setResizable(false);
                  m->show();
                  m->focus();
                  return protectShownWindow(awaitCore, enableCaptureProtection);
                }),
                "main window preparation");
  // One turn for the preparation to reach the window's show before the first page is built: the
  // window manager maps the window while the page is made.
  co_await engine::delay(0);

  // A new folder holds no settings: the first page is built on their defaults at once, while the
  // open creates the database; start-up still ends with that open's outcome.
  if (isNew) {
    auto starting = startWithSettings(steps, std::nullopt, true);
    co_await std::move(starting);
  }
  std::optional<AppSettings> settings;
  std::optional<QString> movedAside;
  for (;;) {
    std::exception_ptr failure;
    try {
      std::optional<QCoro::Task<ObjectDatabase>> open = std::exchange(opening, std::nullopt);
      if (!open) open.emplace(steps.openGuestDatabase());
      ObjectDatabase db = co_await std::move(*open);
      if (!isNew) {
        auto reading = steps.readSettings(db);
        settings = co_await std::move(reading);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) break;
    if (!steps.resolveDatabaseProblem) std::rethrow_exception(failure);
    auto asking = steps.resolveDatabaseProblem(describeDatabaseProblem(std::nullopt, failure));
    if (std::optional<QString> moved = co_await std::move(asking)) movedAside = moved;
  }
  if (!isNew) {
    auto starting = startWithSettings(steps, settings, false);
    co_await std::move(starting);
  }
  if (movedAside && steps.noticeMovedAside) steps.noticeMovedAside(*movedAside);
}

}  // namespace

QCoro::Task<void> runStartup(StartupSteps steps) {
  co_await steps.initCore();
  // The guest database opens on its own thread while the steps before it run; the step that
  // reads it waits for this open.
  const bool isNew = steps.guestDatabaseIsNew && steps.guestDatabaseIsNew();
  std::optional<QCoro::Task<ObjectDatabase>> opening;
  if (steps.openGuestDatabase) opening.emplace(steps.openGuestDatabase());
  std::exception_ptr failure;
  try {
    auto rest = runStepsAfterCore(steps, std::move(opening), isNew);
    co_await std::move(rest);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (steps.loadCore) engine::spawn(loadCoreAfterFailure(steps.loadCore), "native core load");
    std::rethrow_exception(failure);
  }
  // The core loads once the first page is up; its failure ends start-up here.
  if (steps.loadCore) {
    auto loading = steps.loadCore();
    co_await std::move(loading);
  }
}

QCoro::Task<void> runStartupShowingFailure(StartupSteps steps, QPointer<QWidget> host) {
  std::exception_ptr failure;
  try {
    auto running = runStartup(std::move(steps));
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Never a running copy without a window: the failure stays on screen until the user quits.
  showStartupFailure(host, QString::fromStdString(engine::describeException(failure)));
  std::rethrow_exception(failure);
}

QCoro::Task<void> appMain(engine::HostView* view) {
  startRegisteringAppFonts();
  crash::CrashOptions options;
  options.dsn = crashReportAddress();
  options.release = QString::fromLatin1(build_config::kVersion);
  options.printBreadcrumbs = false;
  // The reports directory sits beside the per-user databases.
  try {
    options.reportsDirectory = QDir(appDataDirectory()).filePath(QStringLiteral("crash_reports"));
  } catch (const std::exception&) {
    // The crash reporter falls back to the system's application data location.
  }
  QPointer<engine::HostView> host(view);
  auto started = crash::start(options, [host]() -> QCoro::Task<void> {
    if (!host) co_return;
    auto running = runStartupShowingFailure(StartupSteps::forHost(host), QPointer<QWidget>(host.data()));
    co_await std::move(running);
  });
  co_await std::move(started);
}

extern "C" Q_DECL_EXPORT int vantrelle_app_main(engine::HostView* view) {
  if (!view) return 2;
  PlatformPermissions::setMessenger(view->messenger());
  installUpdateAnnouncements(view->messenger());
  ui_probe::startIfRequested();
  engine::spawn(appMain(view), "start-up");
  return 0;
}
