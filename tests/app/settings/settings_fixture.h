// What the settings tests share: the fake core and permissions channel of the onboarding tests, a
// private signed-in database, a window to show the dialog in, and recorders in place of the
// services outside the store.
#pragma once

#include "onboarding_fixture.h"

#include "components/settings/settings_dialog.h"
#include "components/settings/settings_support.h"
#include "components/ui/app_dialog.h"
#include "fonts_icons.h"
#include "interface_ops.h"
#include "object_store.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <QTest>

#include <functional>
#include <vector>

namespace settings_test {

using namespace onboarding_test;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// The stubs installed in SetUp write here and read their behaviour from here: a test sets token,
// taskbarFails, feedbackOutcome or a hook before it acts, then compares the counters and lists. A
// failing taskbar call leaves no entry in taskbar, because the stub throws before it records.
struct Calls {
  std::vector<bool> taskbar;
  int sessionBackfills = 0, resumeBackfills = 0;
  std::vector<CachedResume> cloudDeletes;
  std::vector<std::pair<QString, QString>> feedback;  // token, message
  std::function<QCoro::Task<void>()> feedbackOutcome;
  std::optional<QString> token = QStringLiteral("tok");
  int signOuts = 0, closes = 0;
  std::function<void()> onSignOut, onClose, onTaskbar;
  bool taskbarFails = false;
};

class SettingsFixture : public PermissionsFixture {
 protected:
  void SetUp() override {
    PermissionsFixture::SetUp();
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    appThemeMode().setValue(ThemeMode::light);
    channel_.answer("checkPermissions", {Answer::of(states("authorized", "authorized"))});
    fake().setDefault(call::listDevices, {FakeCore::frame(FakeCore::success(devices({{"m1", "Desk Mic", true}})))});
    // No voice-matching model yet: the Voice section shows its setup card.
    fake().setDefault(testing_support::opId("voiceModelIsInstalled"),
                      {FakeCore::frame(core::wire::successFrame(false))});
    fake().setDefault(testing_support::opId("voiceModelDownloadBytes"),
                      {FakeCore::frame(FakeCore::success(std::uint64_t(52428800)))});
    // The reset comes before the opening, so that the database for "tester" starts without what an
    // earlier test wrote.
    runTask(resetObjectStoreForTesting());
    db_ = runTask(openObjectStoreForUser(QStringLiteral("tester")));
    // The services are reached through a shared reference and the stubs capture this fixture, so
    // TearDown has to reset them before the fixture is destroyed.
    auto& s = settingsServices();
    s.setTaskbarHidden = [this](bool v) {
      if (calls_.onTaskbar) calls_.onTaskbar();
      if (calls_.taskbarFails) throw std::runtime_error("no window");
      calls_.taskbar.push_back(v);
    };
    s.backfillSessions = [this](ObjectDatabase) -> QCoro::Task<void> {
      ++calls_.sessionBackfills;
      co_return;
    };
    s.backfillResumes = [this](ObjectDatabase) -> QCoro::Task<void> {
      ++calls_.resumeBackfills;
      co_return;
    };
    s.deleteSyncedResume = [this](CachedResume r) -> QCoro::Task<void> {
      calls_.cloudDeletes.push_back(r);
      co_return;
    };
    s.account.proxyToken = [this] { return calls_.token; };
    // The message is recorded before the outcome runs, so a send that fails or still waits is
    // already in feedback. An empty feedbackOutcome means success at once.
    s.submitFeedback = [this](QString token, QString message) -> QCoro::Task<void> {
      calls_.feedback.emplace_back(token, message);
      if (calls_.feedbackOutcome) co_await calls_.feedbackOutcome();
    };
    s.signOut = [this](AuthState*) {
      ++calls_.signOuts;
      if (calls_.onSignOut) calls_.onSignOut();
    };
    s.closeWindow = [this] {
      ++calls_.closes;
      if (calls_.onClose) calls_.onClose();
    };
    window_ = std::make_unique<QWidget>();
    window_->resize(1240, 820);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    // The window goes first, while the stubs and the database behind its dialog still exist. The
    // short spin lets deferred deletions and running tasks finish before those are taken away too.
    window_.reset();
    spin(30);
    resetSettingsServices();
    runTask(resetObjectStoreForTesting());
    db_.reset();
    AppColors::setActive(AppPalette::light());
    appThemeMode().setValue(ThemeMode::light);
    PermissionsFixture::TearDown();
  }

  Navigator* nav() { return Navigator::of(window_.get()); }
  SettingsDialog* dialog() {
    auto* route = qobject_cast<DialogRoute*>(nav()->top());
    return route ? route->findChild<SettingsDialog*>() : nullptr;
  }
  SettingsDialog* open() {
    // The window and the database are parameters because a coroutine keeps its parameters in its
    // own frame, while captures would die with this temporary lambda. The returned true is what
    // fills closed_ once the dialog is done.
    closed_ = record([](QWidget* w, ObjectDatabase db) -> QCoro::Task<bool> {
      auto showing = SettingsDialog::show(w, nullptr, std::move(db));
      co_await std::move(showing);
      co_return true;
    }(window_.get(), db_));
    // A fatal assertion cannot be used in a function that returns a value, so after a timeout the
    // test goes on and the result may be null.
    EXPECT_TRUE(waitUntil([&] {
      auto* route = qobject_cast<DialogRoute*>(nav()->top());
      return route && route->transition() >= 1.0 && dialog();
    }));
    return dialog();
  }
  std::optional<AppSettings> stored() { return runTask(readAppSettings(db_)); }
  void putSettings(AppSettings s) {
    // The id is forced to 0 whatever the caller set, so repeated calls write the same record.
    s.isarId = 0;
    runTask(appSettings(db_).put(s));
  }
  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  template <typename T>
  T* section(SettingsDialog* d, SettingsDest dest) {
    return dynamic_cast<T*>(d->section(dest));
  }

  ObjectDatabase db_;
  Calls calls_;
  std::unique_ptr<QWidget> window_;
  // Null until open() runs, then an empty optional while the dialog is showing.
  std::shared_ptr<std::optional<bool>> closed_;
};

}  // namespace settings_test
