// The program's start-up: the crash reporter first, then the fixed sequence of steps, then the
// root view. Each step is a hook so that tests can run the sequence against recording fakes;
// StartupSteps::forHost gives the real ones.
#pragma once

#include "database_problem.h"
#include "object_store.h"
#include "model/app_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace engine {
class HostView;
}
namespace window_manager {
class WindowManager;
}

struct StartupSteps {
  // Announces the native core's load and completes at once: the first page does not wait for the
  // core. loadCore, the last step, begins the load once that page is painted and completes when
  // the core is loaded and verified; awaitCore waits for that load without beginning it (the
  // steps that call the core use it). Unset: nothing to load or wait for.
  std::function<QCoro::Task<void>()> initCore;
  std::function<QCoro::Task<void>()> loadCore;
  std::function<QCoro::Task<void>()> awaitCore;
  std::function<QCoro::Task<void>()> initCloud;
  // Asked on a first start (a new guest database) before initCloud: the remembered sign-in's
  // keyring read waits until loadCore has loaded the core. Unset: it is not held.
  std::function<void()> holdAccountRestore;
  // Finds the window manager; start-up hands it to the main-window operations.
  std::function<QCoro::Task<window_manager::WindowManager*>()> initWindowManager;
  std::function<QCoro::Task<void>()> unregisterHotKeys;
  std::function<QCoro::Task<ObjectDatabase>()> openGuestDatabase;
  // Whether the guest database has no folder yet, so no settings: the first page is then built on
  // the defaults beside the open that creates it. Asked before that open; unset: never new.
  std::function<bool()> guestDatabaseIsNew;
  std::function<QCoro::Task<std::optional<AppSettings>>(ObjectDatabase)> readSettings;
  std::function<void(bool hidden)> setTaskbarHidden;
  std::function<void()> enableCaptureProtection;
  // Creates the account state for the whole run; the root view is started with it.
  std::function<void()> createAuthState;
  // Completes once the account state knows which page to show (its first account event, a
  // remembered sign-in's restore included, has told its listeners) or after a bound, so that a
  // returning user's first page is home and not the sign-in page. Not asked on a first start
  // (a new guest database). Unset: nothing to wait for.
  std::function<QCoro::Task<void>()> awaitAccount;
  // Completes when what the root view's text needs (the application's fonts) is there; the loop
  // turns meanwhile. Unset: nothing to wait for.
  std::function<QCoro::Task<void>()> awaitFonts;
  std::function<void()> startRootView;
  // The guest database could not be opened or read: asks the user and completes when it may be
  // tried again, with the path the damaged folder was moved to when it was moved aside. Unset:
  // the failure ends start-up.
  std::function<QCoro::Task<std::optional<QString>>(DatabaseProblem)> resolveDatabaseProblem;
  // Tells the user, once the root view runs, where the moved-aside data now is.
  std::function<void(QString path)> noticeMovedAside;

  // The real steps, building the root view into `view`.
  static StartupSteps forHost(engine::HostView* view);
};

// Points the services that follow the account at the account state: the crash reporter's user
// id, the proxy token of the answer service's requests and the resume upload.
void connectAccountServices();

// The sequence after the crash reporter: completes when the root view has started and the native
// core is loaded; the first failing step ends it with that step's error, except a guest database
// that cannot be opened or read, which goes to resolveDatabaseProblem and is tried again. The
// guest database's open begins with the first step; the root view waits for it unless the
// database is new. The window is prepared alongside, without waiting; a core that fails hides it
// again.
QCoro::Task<void> runStartup(StartupSteps steps);

// runStartup, and on its failure the failure page over `host` with the window shown (the one-copy
// guard would otherwise hand every later start to a copy without a window); the failure is then
// passed on, to the crash reporter.
QCoro::Task<void> runStartupShowingFailure(StartupSteps steps, QPointer<QWidget> host);

// Binds the toolkit, starts the crash reporter and runs runStartup under it; a failure reaches
// the crash reporter as an uncaught error.
QCoro::Task<void> appMain(engine::HostView* view);
