// The start-up sequence against recording fakes of the core, the database opener and the window
// manager: its order, the window shown on its own, and how a failing step ends it.
#include "recording_window_manager.h"
#include "test_loop.h"

#include "components/startup/startup_failure_page.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "main_window_ops.h"
#include "startup.h"
#include "theme.h"

#include "crash/crash_reporter.h"
#include "engine/task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Builds a StartupSteps whose functions record their names, so a test reads the order of start-up
// from one list. The window manager writes its calls to the same log through sink, which lets
// window operations be compared with start-up steps. Tests run these steps, replace single ones to
// delay or fail them, and then look at the log and at the real widget. Settings, delay and error
// flag are read when a step runs, so they can be changed after recordingSteps has returned.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    wm.sink = &log;
    // The mode outlives a test. It starts from system because a start without stored settings
    // gives light, so a light root view proves that start-up set it.
    appThemeMode().setValue(ThemeMode::system);
  }
  void TearDown() override {
    // The manager registered during start-up is the member wm, so the process-wide pointer is
    // cleared before the fixture destroys it.
    setMainWindowManager(nullptr);
    crash::resetForTesting();
  }

  // Every step appends its name; the database open takes a while, as a real one does.
  StartupSteps recordingSteps() {
    StartupSteps s;
    // The captures live in the inner closure and not in the coroutine frame, so the StartupSteps
    // that holds it must outlive the returned task.
    auto step = [this](QString name) {
      return [this, name]() -> QCoro::Task<void> {
        log << name;
        co_return;
      };
    };
    s.initCore = step("initCore");
    s.initCloud = step("initCloud");
    s.initWindowManager = [this]() -> QCoro::Task<window_manager::WindowManager*> {
      log << "initWindowManager";
      co_return &wm;
    };
    s.unregisterHotKeys = step("unregisterHotKeys");
    s.openGuestDatabase = [this]() -> QCoro::Task<ObjectDatabase> {
      // The open logs both its begin and its end, so a test can see which steps ran in between.
      // The error is thrown after the delay, when the steps beside it have had time to run.
      log << "openGuestDatabase";
      co_await engine::delay(databaseDelayMs);
      if (databaseError) throw std::runtime_error("database directory is not writable");
      log << "guest database open";
      co_return ObjectDatabase{};
    };
    s.readSettings = [this](ObjectDatabase) -> QCoro::Task<std::optional<AppSettings>> {
      log << "readSettings";
      co_return settings;
    };
    s.setTaskbarHidden = [this](bool hidden) { log << QStringLiteral("setTaskbarHidden %1").arg(hidden); };
    s.enableCaptureProtection = [this] { log << "enableCaptureProtection"; };
    s.createAuthState = [this] { log << "createAuthState"; };
    // The entry carries the theme mode in force at this moment, which proves that the mode was set
    // before the root view and not after.
    s.startRootView = [this] { log << QStringLiteral("startRootView %1").arg(themeModeName(appThemeMode().value())); };
    return s;
  }

  QStringList log;
  // Declared before wm, which takes its address; members are destroyed in reverse order, so the
  // window outlives the manager.
  QWidget window;
  RecordingWindowManager wm{&window};
  std::optional<AppSettings> settings;
  int databaseDelayMs = 0;
  bool databaseError = false;
};

// The native core loads after the first page: a recording load that takes loadMs and then
// succeeds or fails; awaitCore waits for the same load without beginning it.
class CoreAfterFirstPage : public Startup {
 protected:
  // Adds the two core steps to the recorded ones. Both use the same flags: loadCore sets settled
  // when its delay ends, and awaitCore polls it every 5 ms, so both end at nearly the same time
  // and throw the same error when coreError is set.
  StartupSteps stepsWithCore() {
    StartupSteps s = recordingSteps();
    s.loadCore = [this]() -> QCoro::Task<void> {
      log << "loadCore";
      begun = true;
      co_await engine::delay(loadMs);
      // Set before the throw as well, because awaitCore would otherwise loop forever after a
      // failed load.
      settled = true;
      log << (coreError ? "core failed" : "core loaded");
      if (coreError) throw std::runtime_error("libcore_lib.so: interface hash mismatch");
    };
    s.awaitCore = [this]() -> QCoro::Task<void> {
      while (!settled) co_await engine::delay(5);
      if (coreError) throw std::runtime_error("libcore_lib.so: interface hash mismatch");
    };
    return s;
  }
  // Turns the outcome of start-up into two values that a test can poll: done is set after success
  // and after a std::exception, and error stays empty on success. Being a static function, it
  // keeps its arguments in the coroutine frame; the two pointers must stay valid until done is
  // set.
  static QCoro::Task<void> runCapturing(StartupSteps s, QString* error, bool* done) {
    try {
      auto running = runStartup(std::move(s));
      co_await std::move(running);
    } catch (const std::exception& e) {
      *error = QString::fromUtf8(e.what());
    }
    *done = true;
  }

  int loadMs = 200;
  bool coreError = false;
  bool begun = false;
  bool settled = false;
};

TEST_F(Startup, StepsRunInOrderAndTheWindowIsShownAlongside) {
  databaseDelayMs = 200;
  runTask(runStartup(recordingSteps()));
  // runTask returns when start-up itself is done, while the window preparation runs on its own, so
  // its last entry is awaited separately.
  ASSERT_TRUE(waitUntil([&] { return log.contains("enableCaptureProtection"); }));
  // The window preparation interleaves with the database open; within each, the order is fixed.
  // The open is begun with the first step and runs beside the next ones, which do not need it.
  const QStringList sequence{"initCore",          "openGuestDatabase",   "initCloud",    "initWindowManager",
                             "unregisterHotKeys", "guest database open", "readSettings", "setTaskbarHidden 0",
                             "createAuthState",   "startRootView light"};
  const QStringList preparation{"waitUntilReadyToShow",
                                "setTitleBarStyle hidden 1",
                                "setSize 1240x820",
                                "centreOnPointerDisplay",
                                "setMinimumSize 1240x820",
                                "setMaximumSize 1240x820",
                                "setBackgroundColor #00000000",
                                "setSkipTaskbar 0",
                                "setResizable 0",
                                "show",
                                "focus",
                                "enableCaptureProtection"};
  QStringList inSequence, inWindow;
  // Each entry goes to exactly one list, and what is not in sequence goes to inWindow. An
  // unexpected or repeated entry therefore makes one of the two comparisons fail; for example,
  // show is not in sequence and must appear at its place in preparation.
  for (const QString& entry : log) (sequence.contains(entry) ? inSequence : inWindow) << entry;
  EXPECT_EQ(inSequence, sequence);
  EXPECT_EQ(inWindow, preparation);
  // indexOf gives -1 for an absent entry, which would pass as smaller; the two list comparisons
  // above establish that both entries exist.
  EXPECT_LT(log.indexOf("show"), log.indexOf("guest database open")) << "the window does not wait for the database";
  EXPECT_GT(log.indexOf("waitUntilReadyToShow"), log.indexOf("unregisterHotKeys"));
  EXPECT_TRUE(window.isVisible());
}

// Runs start-up once for each case in the same process. The cases are ordered so that each
// expected mode differs from the one in force before it: system from SetUp, then light, dark,
// system and light again, so a mode left over from the previous run cannot satisfy the check.
// Names match by exact case, so Dark is unknown and falls back to light.
TEST_F(Startup, StoredSettingsGiveTheThemeModeAndTheTaskbarHint) {
  struct Case {
    std::optional<QString> themeMode;  // none: no settings record
    bool hideFromTaskbar;
    const char* expectedRootView;
    const char* expectedTaskbar;
  };
  const Case cases[] = {
      {std::nullopt, false, "startRootView light", "setTaskbarHidden 0"},
      {QStringLiteral("dark"), true, "startRootView dark", "setTaskbarHidden 1"},
      {QStringLiteral("system"), false, "startRootView system", "setTaskbarHidden 0"},
      {QStringLiteral("Dark"), false, "startRootView light", "setTaskbarHidden 0"},
  };
  for (const Case& c : cases) {
    log.clear();
    settings.reset();
    if (c.themeMode) {
      settings = AppSettings{};
      settings->themeMode = *c.themeMode;
      settings->hideFromTaskbar = c.hideFromTaskbar;
    }
    runTask(runStartup(recordingSteps()));
    EXPECT_TRUE(log.contains(c.expectedRootView)) << c.themeMode.value_or("none").toStdString();
    EXPECT_TRUE(log.contains(c.expectedTaskbar)) << c.themeMode.value_or("none").toStdString();
  }
}

TEST_F(Startup, DatabaseFailureEndsStartUpBeforeTheRootViewAndReachesTheCrashReporter) {
  QTemporaryDir reports;
  databaseError = true;
  databaseDelayMs = 100;
  crash::CrashOptions options;
  options.reportsDirectory = reports.path();
  options.printBreadcrumbs = false;
  StartupSteps steps = recordingSteps();
  // As the program's entry does: the failure escapes the crash reporter's start.
  engine::spawn(crash::start(options, [steps]() { return runStartup(steps); }), "start-up");
  ASSERT_TRUE(waitUntil([&] { return crash::pendingReports().size() == 1; }));
  EXPECT_FALSE(log.contains("readSettings"));
  EXPECT_FALSE(log.contains("createAuthState"));
  // filter matches part of an entry, so this covers a root view started with any theme mode.
  EXPECT_FALSE(log.filter("startRootView").size());
  QFile file(crash::pendingReports().front());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_EQ(report["exception"].toObject()["value"].toString(), "database directory is not writable");
  // The preparation runs on by itself: the window is still shown, empty.
  EXPECT_TRUE(waitUntil([&] { return log.contains("enableCaptureProtection"); }));
  EXPECT_TRUE(window.isVisible());
}

// Runs the same start twice, with an open that succeeds and one that fails after 200 ms. In both,
// the root view must appear during the delay, while the task returned by runStartup ends only with
// the open.
TEST_F(Startup, ANewGuestDatabaseDoesNotHoldTheFirstPageButItsOpenStillEndsStartUp) {
  for (const bool fails : {false, true}) {
    log.clear();
    databaseDelayMs = 200;
    databaseError = fails;
    StartupSteps steps = recordingSteps();
    steps.guestDatabaseIsNew = [this] {
      log << "guestDatabaseIsNew";
      return true;
    };
    QString error;
    bool done = false;
    // Captures nothing: the steps and pointers are parameters and are kept in the coroutine frame,
    // so the task does not depend on this closure.
    auto run = [](StartupSteps s, QString* e, bool* d) -> QCoro::Task<void> {
      try {
        auto running = runStartup(std::move(s));
        co_await std::move(running);
      } catch (const std::exception& x) {
        *e = QString::fromUtf8(x.what());
      }
      *d = true;
    };
    engine::spawn(run(steps, &error, &done), "start-up");
    ASSERT_TRUE(waitUntil([&] { return log.contains("startRootView light"); }));
    EXPECT_FALSE(log.contains("guest database open")) << "the first page waited for the open";
    EXPECT_FALSE(done) << "start-up ended before the database was open";
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Asked before the open, which would create the folder; nothing to read in a new one.
    EXPECT_LT(log.indexOf("guestDatabaseIsNew"), log.indexOf("openGuestDatabase"));
    EXPECT_FALSE(log.contains("readSettings"));
    EXPECT_EQ(log.count("createAuthState"), 1);
    EXPECT_EQ(error, fails ? "database directory is not writable" : "") << "a failed open still ends start-up";
  }
}

// Completes once `*known` is set, logging when it was asked and when it ended.
QCoro::Task<void> awaitKnown(QStringList* log, const bool* known) {
  *log << "awaitAccount";
  while (!*known) co_await engine::delay(5);
  *log << "account known";
}

// A returning start waits for the account's page before the root view; a first start, where no
// account can have been used, does not ask.
TEST_F(Startup, TheRootViewWaitsForTheAccountAndTheKeyringIsReadAtOnceUnlessTheGuestDatabaseIsNew) {
  for (const bool isNew : {false, true}) {
    SCOPED_TRACE(isNew ? "first start" : "returning");
    log.clear();
    // Read through a pointer by the spawned task. It may go out of scope at the end of the pass
    // because by then the polling has ended, or was not begun at all on a first start.
    bool known = false;
    StartupSteps steps = recordingSteps();
    steps.guestDatabaseIsNew = [isNew] { return isNew; };
    steps.holdAccountRestore = [this] { log << "holdAccountRestore"; };
    steps.awaitAccount = [this, &known] { return awaitKnown(&log, &known); };
    engine::spawn(runStartup(steps), "start-up");
    ASSERT_TRUE(waitUntil([&] { return log.contains("createAuthState"); }));
    // Gives a root view that does not wait time to appear; without this pause its absence on a
    // returning start would prove little.
    testing_support::spin(100);
    EXPECT_EQ(log.contains("startRootView light"), isNew) << log.join(", ").toStdString();
    known = true;
    ASSERT_TRUE(waitUntil([&] { return log.contains("startRootView light"); }));
    // Only a first start, which can have no account to restore, holds the keyring's read.
    EXPECT_EQ(log.contains("holdAccountRestore"), isNew);
    if (isNew) {
      EXPECT_FALSE(log.contains("awaitAccount"));
      EXPECT_LT(log.indexOf("holdAccountRestore"), log.indexOf("initCloud"));
    } else {
      EXPECT_LT(log.indexOf("createAuthState"), log.indexOf("awaitAccount"));
      EXPECT_LT(log.indexOf("account known"), log.indexOf("startRootView light"));
    }
  }
}

TEST_F(Startup, TheWindowIsPreparedWhileTheFontsRegister) {
  StartupSteps steps = recordingSteps();
  steps.awaitFonts = [this]() -> QCoro::Task<void> {
    log << "awaitFonts";
    // If the window waited for the fonts, show would be logged after this delay ends.
    co_await engine::delay(200);
    log << "fonts registered";
  };
  runTask(runStartup(steps));
  EXPECT_LT(log.indexOf("show"), log.indexOf("fonts registered")) << log.join(", ").toStdString();
  EXPECT_LT(log.indexOf("fonts registered"), log.indexOf("createAuthState"));
  EXPECT_LT(log.indexOf("createAuthState"), log.indexOf("startRootView light"));
}

TEST_F(Startup, EarlyFailureLeavesTheWindowHidden) {
  StartupSteps steps = recordingSteps();
  // Replaces the recording step, so this one leaves no entry and an empty log means that no later
  // step was called.
  steps.initCore = []() -> QCoro::Task<void> {
    throw std::runtime_error("libcore_lib.so: interface hash mismatch");
    // Never reached, but its presence makes the lambda a coroutine, so the error is stored in the
    // task and rethrown when it is awaited instead of leaving the call itself.
    co_return;
  };
  auto failed = [](StartupSteps s) -> QCoro::Task<QString> {
    try {
      auto running = runStartup(std::move(s));
      co_await std::move(running);
    } catch (const std::exception& e) {
      co_return QString::fromUtf8(e.what());
    }
    co_return QString();
  };
  EXPECT_EQ(runTask(failed(steps)), "libcore_lib.so: interface hash mismatch");
  testing_support::spin(50);
  EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(CoreAfterFirstPage, TheRootViewStartsBeforeTheCoreLoadsAndItsCallsWaitForIt) {
  QString error;
  bool done = false;
  engine::spawn(runCapturing(stepsWithCore(), &error, &done), "start-up");
  ASSERT_TRUE(waitUntil([&] { return log.contains("startRootView light"); }));
  EXPECT_FALSE(settled) << "the root view waited for the core";
  EXPECT_FALSE(done) << "start-up completes only once the core is loaded";
  EXPECT_FALSE(log.contains("enableCaptureProtection")) << "a core call ran before the core was there";
  // Start-up and the window preparation end independently once the core is loaded, so both signs
  // are awaited.
  ASSERT_TRUE(waitUntil([&] { return done && log.contains("enableCaptureProtection"); }));
  EXPECT_EQ(error, "");
  // The load is begun last, after the root view; the window's core call follows it.
  EXPECT_GT(log.indexOf("loadCore"), log.indexOf("startRootView light"));
  EXPECT_GT(log.indexOf("enableCaptureProtection"), log.indexOf("core loaded"));
  EXPECT_EQ(log.indexOf("initCore"), 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(log.contains("hide"));
}

// A core that fails after the first page: the window stays up and says what failed (a hidden
// copy would take every later start), and the failure still reaches the crash reporter.
TEST_F(CoreAfterFirstPage, ACoreThatFailsKeepsTheWindowWithTheFailureAndEndsStartUpWithItsError) {
  coreError = true;
  QTemporaryDir reports;
  crash::CrashOptions options;
  options.reportsDirectory = reports.path();
  options.printBreadcrumbs = false;
  StartupSteps steps = stepsWithCore();
  QPointer<QWidget> host(&window);
  engine::spawn(crash::start(options, [steps, host]() { return runStartupShowingFailure(steps, host); }),
                "start-up");
  ASSERT_TRUE(waitUntil([&] { return crash::pendingReports().size() == 1; }));
  auto* page = window.findChild<StartupFailurePage*>();
  ASSERT_NE(page, nullptr) << "nothing says what failed";
  EXPECT_TRUE(page->isVisible());
  const auto* reason = page->findChild<TextView*>("StartupFailureReason");
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->text(), "libcore_lib.so: interface hash mismatch");
  EXPECT_FALSE(log.contains("hide"));
  EXPECT_FALSE(log.contains("enableCaptureProtection"));
  EXPECT_TRUE(window.isVisible());
  QDir().mkpath(testing_support::artifactsDir() + "/startup");
  window.grab().save(testing_support::artifactsDir() + "/startup/startup_failure_page.png");
  // loadCore and awaitCore both throw the same error, so two paths can fail; the pause gives a
  // second report time to appear.
  testing_support::spin(100);
  EXPECT_EQ(crash::pendingReports().size(), 1u) << "one failure, one report";
  QFile file(crash::pendingReports().front());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_EQ(report["exception"].toObject()["value"].toString(), "libcore_lib.so: interface hash mismatch");

  // "Quit" closes the window, which ends the program.
  QTest::mouseClick(page->quitButton(), Qt::LeftButton, {}, page->quitButton()->rect().center());
  EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
}

}  // namespace
