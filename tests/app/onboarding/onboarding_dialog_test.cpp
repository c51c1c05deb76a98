// The onboarding tour: its steps and buttons, finishing from any step, the home screen's
// once-per-run check, and how every step looks in both palettes.
#include "onboarding_fixture.h"

#include "components/onboarding/audio_level_meter.h"
#include "components/onboarding/onboarding_check.h"
#include "components/onboarding/onboarding_dialog.h"
#include "components/onboarding/onboarding_list.h"
#include "components/onboarding/permissions_step.h"
#include "components/ui/app_dialog.h"
#include "components/ui/dialog_close_button.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QDir>
#include <QTest>

using namespace onboarding_test;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// Drives the onboarding dialog with mouse clicks inside a shown window, while the base fixture
// scripts the permissions channel and the core's device listings. open() starts the dialog as a
// recorded task and waits until its route has finished its transition. A case then moves with go()
// or clicks, reads the buttons, dots and title, and learns from done_ that the awaiting call has
// returned. What the tour stored is read back through flagWritten(), apart from the widgets. The
// home check is run against the same window, so nav() shows whether it opened anything.
class OnboardingTour : public PermissionsFixture {
 protected:
  void SetUp() override {
    PermissionsFixture::SetUp();
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    fake().setDefault(call::listDevices, {FakeCore::frame(FakeCore::success(devices({{"m", "Headset", true}})))});
    // ScriptedChannel does not pop the last answer of a queue, so this one grant serves repeated
    // checks until a case scripts another.
    channel_.answer("checkPermissions", {Answer::of(states("authorized", "authorized"))});
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 720);
    window_->show();
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no case clicks into a
    // window that was never exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    // The window goes while the channel and the fake core are still set up, so widgets destroyed
    // with it can make their last calls, such as stopping a monitor.
    window_.reset();
    PermissionsFixture::TearDown();
  }
  Navigator* nav() { return Navigator::of(window_.get()); }
  OnboardingDialog* dialog() {
    // The cast gives null for an empty navigator as well as for another kind of route, so dialog()
    // can be polled while the dialog opens or closes.
    auto* route = qobject_cast<DialogRoute*>(nav()->top());
    return route ? route->findChild<OnboardingDialog*>() : nullptr;
  }
  OnboardingDialog* open(bool startAtPermissions) {
    // The lambda captures nothing and takes its data as parameters: a coroutine keeps its
    // parameters in its own frame, while captures would be lost with the temporary lambda at the
    // first suspension. Returning true gives record() a value to store, so a filled done_ means
    // that the dialog's await has ended.
    done_ = record([](QWidget* w, bool p) -> QCoro::Task<bool> {
      co_await showOnboardingDialog(w, p);
      co_return true;
    }(window_.get(), startAtPermissions));
    // EXPECT is used because the ASSERT macros need a function returning void; callers assert the
    // returned pointer instead.
    EXPECT_TRUE(waitUntil([&] {
      auto* route = qobject_cast<DialogRoute*>(nav()->top());
      return route && route->transition() >= 1.0 && dialog();
    }));
    return dialog();
  }
  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  static QString title(OnboardingDialog* d) {
    // Looks only inside the current page. A missing title gives an empty string, so the comparison
    // fails with a readable message instead of a crash.
    auto* t = dynamic_cast<TextView*>(d->page()->findChild<QWidget*>("stepTitle"));
    return t ? t->text() : QString();
  }
  bool flagWritten() { return runTask(PlatformPermissions::isOnboardingCompleted()); }

  std::unique_ptr<QWidget> window_;
  std::shared_ptr<std::optional<bool>> done_;
};

}  // namespace

TEST_F(OnboardingTour, ButtonsLeadThroughTheStepsInOrder) {
  using S = OnboardingStep;
  // Each row is entered with go(), so it does not depend on the rows before it. On the welcome
  // step the secondary button leads forward: Skip jumps to permissions.
  const struct {
    S at;
    const char* secondary;
    S back;
    const char* primary;
    S next;
    const char* title;
  } steps[] = {
      {S::welcome, "Skip", S::permissions, "Continue", S::hud, "Welcome to Vantrelle"},
      {S::hud, "Back", S::welcome, "Continue", S::rounds, "An overlay over your call"},
      {S::rounds, "Back", S::hud, "Continue", S::permissions, "Two kinds of round"},
      {S::permissions, "Back", S::rounds, "Get started", S::permissions, "Allow access"},
  };
  OnboardingDialog* d = open(false);
  ASSERT_NE(d, nullptr);
  for (const auto& s : steps) {
    d->go(s.at);
    SCOPED_TRACE(s.title);
    EXPECT_EQ(d->secondaryButton()->props().label, s.secondary);
    EXPECT_EQ(d->primaryButton()->props().label, s.primary);
    // The dots count from 0 in the order of the enum, so S::rounds must light dot 2.
    EXPECT_EQ(d->dots()->current(), int(s.at));
    EXPECT_EQ(title(d), s.title);
    click(d->secondaryButton());
    EXPECT_EQ(d->step(), s.back);
    d->go(s.at);
    // Get started finishes the tour, which would leave the rest of the case without a dialog; the
    // next case covers it.
    if (s.at != S::permissions) {
      click(d->primaryButton());
      EXPECT_EQ(d->step(), s.next);
    }
  }
  // The walk has pressed Skip as well, so skipping ahead to the permissions does not count as
  // completing.
  EXPECT_FALSE(flagWritten()) << "moving between steps records nothing";
  // The key caps are fixed texts, whatever the keybindings say.
  d->go(S::hud);
  QStringList caps;
  for (KeyCaps* k : d->page()->findChildren<KeyCaps*>()) caps << k->labels().join('+');
  EXPECT_EQ(caps, (QStringList{"Alt+A", "Alt+S", "Alt+Z"}));
}

TEST_F(OnboardingTour, OpenedAtPermissionsAndFinishedWithGetStarted) {
  OnboardingDialog* d = open(true);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->step(), OnboardingStep::permissions);
  EXPECT_EQ(d->dots()->dotWidth(3), 18);
  EXPECT_EQ(d->dots()->dotWidth(0), 6);
  EXPECT_NE(d->page()->findChild<PermissionsStep*>(), nullptr);
  EXPECT_EQ(d->secondaryButton()->props().label, "Back");
  // A click beside the card does not close it.
  QTest::mouseClick(nav()->top(), Qt::LeftButton, {}, QPoint(5, 5));
  // Gives a close started by that click time to take effect before the dialog is compared.
  spin(50);
  EXPECT_EQ(dialog(), d);
  click(d->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return done_->has_value(); }));
  // Read as soon as the await has ended, so the flag has to be stored by the time
  // showOnboardingDialog() returns.
  EXPECT_TRUE(flagWritten());
}

TEST_F(OnboardingTour, ClosingTwiceQuicklyClosesOnlyTheDialog) {
  // A page under the dialog, as the home screen is: a second close must not take it too.
  auto page = record(nav()->push(new Route(Route::Kind::page, new QWidget())));
  OnboardingDialog* d = open(false);
  ASSERT_NE(d, nullptr);
  click(d->closeButton());
  // Three requests to close follow one another directly: the button, finish() itself and the
  // button again. If more than the first popped a route, the page below would go too.
  d->finish();
  click(d->closeButton());
  ASSERT_TRUE(waitUntil([&] { return done_->has_value(); }));
  spin(300);
  EXPECT_TRUE(flagWritten()) << "closing at the welcome step completes the onboarding";
  EXPECT_EQ(nav()->routes().size(), 1u);
  // The page's push completes when its route is popped, so an empty result confirms that it was
  // left alone.
  EXPECT_FALSE(page->has_value());
  nav()->pop();
}

TEST_F(OnboardingTour, LeavingThePermissionsPageEndsItsState) {
  OnboardingDialog* d = open(true);
  ASSERT_NE(d, nullptr);
  // A QPointer turns null when its widget is destroyed, which is how the wait below sees the page
  // go.
  QPointer<PermissionsStep> step = d->page()->findChild<PermissionsStep*>();
  ASSERT_TRUE(waitUntil([&] { return step->snapshot().has_value(); }));
  click(step->systemButton());
  ASSERT_NE(step->meter(), nullptr);
  EXPECT_EQ(fake().calls(call::levels), 1);
  click(d->secondaryButton());
  ASSERT_TRUE(waitUntil([&] {
    // Qt ties a deleteLater() to the loop level it was called from, so pumping events inside the
    // test may not carry it out. Sending the DeferredDelete events directly does, on each poll.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return step.isNull();
  }));
  EXPECT_EQ(fake().calls(call::stopMonitor), 1) << "the meter's monitor stopped with the page";
  // Coming back starts afresh: no snapshot, no meter.
  d->go(OnboardingStep::permissions);
  auto* again = d->page()->findChild<PermissionsStep*>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->meter(), nullptr);
}

TEST_F(OnboardingTour, HomeCheckOpensTheTourOncePerRun) {
  const struct Case {
    const char* what;
    bool completed;
    EncodableValue states;
    std::optional<OnboardingStep> opensAt;
  } cases[] = {
      {"never completed, all granted", false, states("authorized", "authorized"), OnboardingStep::welcome},
      {"completed, all granted", true, states("authorized", "authorized"), std::nullopt},
      {"completed, screen recording missing", true, states("authorized", "notGranted"), OnboardingStep::permissions},
      {"completed, microphone denied", true, states("denied", "authorized"), OnboardingStep::permissions},
      // Screen recording can never be granted on a Wayland desktop: the tour said so once.
      {"completed, screen recording unavailable", true, states("authorized", "unavailable"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closing the tour stores the completed flag, so without a fresh data directory a row would
    // start with what the previous one left.
    QTemporaryDir data;
    setAppDirsOverrides({.appData = data.filePath("support"), .documents = data.filePath("Documents"), .rename = {}});
    if (c.completed) runTask(PlatformPermissions::markOnboardingCompleted());
    channel_.answer("checkPermissions", {Answer::of(c.states)});
    // The check works once per run of the program; without this reset only the first row could
    // open the tour.
    resetOnboardingCheckForTesting();
    // Calls add up over the rows, so the row compares with the count at its own start.
    const int listings = fake().calls(call::listDevices);
    auto home = std::make_unique<QWidget>(window_.get());
    auto check = record([](QWidget* h) -> QCoro::Task<bool> {
      co_await maybeShowOnboarding(h);
      co_return true;
    }(home.get()));
    // A second home screen of the same run shows nothing, even while the first check waits.
    auto second = record([](QWidget* h) -> QCoro::Task<bool> {
      co_await maybeShowOnboarding(h);
      co_return true;
    }(home.get()));
    // In the rows that open the tour the first check is still pending here, so the second must
    // return without waiting for it.
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    if (c.opensAt) {
      ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
      EXPECT_EQ(dialog()->step(), *c.opensAt);
      EXPECT_FALSE(check->has_value()) << "the check waits for the dialog";
      click(dialog()->closeButton());
    }
    ASSERT_TRUE(waitUntil([&] { return check->has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return nav()->top() == nullptr; }));
    EXPECT_EQ(nav()->routes().size(), 0u);
    // A returning start decides on the grants alone; the tour's own permissions step lists devices.
    if (!c.opensAt) {
      EXPECT_EQ(fake().calls(call::listDevices), listings) << "the device names are not asked";
    }
  }
  // A home screen gone before the check has read everything shows no dialog.
  resetOnboardingCheckForTesting();
  // The 80 ms delay leaves the check waiting while its home screen is deleted. A denied microphone
  // calls for the tour whether or not it was completed, so the absence of a dialog comes from the
  // deleted screen.
  channel_.answer("checkPermissions", {Answer::of(states("denied"), 80)});
  auto* home = new QWidget(window_.get());
  auto check = record([](QWidget* h) -> QCoro::Task<bool> {
    co_await maybeShowOnboarding(h);
    co_return true;
  }(home));
  delete home;
  ASSERT_TRUE(waitUntil([&] { return check->has_value(); }));
  spin(50);
  EXPECT_EQ(nav()->top(), nullptr);
}

TEST_F(OnboardingTour, EveryStepInBothPalettes) {
  const QString dir = testing_support::artifactsDir();
  QDir().mkpath(dir);
  // One permission granted and one not, so a single picture shows both kinds of row.
  channel_.answer("checkPermissions", {Answer::of(states("authorized", "notGranted"))});
  fake().setDefault(call::listDevices,
                    {FakeCore::frame(FakeCore::success(devices({{"m", "USB Headset Microphone", true}})))});
  const char* names[] = {"welcome", "hud", "rounds", "permissions"};
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    // Set before the dialog is opened, so its widgets are built with the palette they are pictured
    // in.
    AppColors::setActive(*palette);
    const char* mode = palette == &AppPalette::dark() ? "dark" : "light";
    OnboardingDialog* d = open(false);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 4; ++i) {
      d->go(OnboardingStep(i));
      if (i == 3) {
        auto* step = d->page()->findChild<PermissionsStep*>();
        ASSERT_TRUE(waitUntil([&] { return step->snapshot().has_value(); }));
        // Pushed before the click because the meter listens as soon as it is shown. A level of
        // 0.05 is about -26 dB, or (60 - 26) / 60 = 0.57 of the bar, which is enough to count as
        // working.
        fake().push(call::levels, {FakeCore::frame(FakeCore::success(core::ValueChunk{0.05, {}}))});
        click(step->microphoneButton());  // the microphone is granted: its test opens the meter
        ASSERT_TRUE(waitUntil([&] { return step->meter() && step->meter()->working(); }));
      }
      spin(300);  // the page change and the dots settle
      // The pictures are for the eye: the case checks that they were saved and compares nothing.
      EXPECT_TRUE(window_->grab().save(QString("%1/onboarding_%2_%3.png").arg(dir, names[i], mode)));
    }
    click(d->closeButton());
    ASSERT_TRUE(waitUntil([&] { return done_->has_value(); }));
    // dialog() reads the top route, so the old one has to be gone before the next palette opens
    // its own.
    EXPECT_TRUE(waitUntil([&] { return nav()->top() == nullptr; }));
  }
  // The active palette outlives the case, so light is put back for whatever runs next in the
  // process.
  AppColors::setActive(AppPalette::light());
}
