// The home screen, its dashboard and the recent-projects dialog, offscreen, against the cloud
// stand-in for the account, with a private data directory.
#include "components/home/dashboard.h"
#include "components/home/home.h"
#include "components/home/home_rail.h"
#include "components/home/resume_projects_dialog.h"
#include "components/resume/save_resume_projects.h"
#include "components/upcoming/prepared_sessions.h"
#include "components/post_sessions/session_card.h"
#include "components/post_sessions/sessions_page.h"
#include "components/resume/resume_page.h"
#include "components/upcoming/upcoming_page.h"
#include "components/settings/settings_support.h"
#include "components/ui/app_dialog.h"
#include "components/ui/kit_paint.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"

#include "app_dirs.h"
#include "auth_state.h"
#include "fonts_icons.h"
#include "object_store.h"
#include "native/core_lib.h"
#include "accessible_tree.h"
#include "screen_probes.h"
#include "test_loop.h"
#include "theme.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include <cloud/auth.h>
#include <cloud/cloud_app.h>
#include <engine/task.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

using namespace std::chrono_literals;
using testing_support::artifactsDir;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// Runs once around all tests of this binary: they share one dev stack, so accounts made in one
// test still exist in the next, while local data is kept per test by HomeFixture.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    stack = std::make_unique<devstack::DevStack>();
    ASSERT_TRUE(stack->start());
    const auto env = stack->environment();
    // The stack's variables go into this process's environment before the cloud app and the core
    // library are initialised, so that both find them in place.
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
    runTask(native::CoreLib::instance().init());
  }
  void TearDown() override {
    runTask(resetObjectStoreForTesting());
    stack.reset();
  }
  // Static so that HomeFixture::signIn() can reach the stack's auth module without holding the
  // environment object.
  static inline std::unique_ptr<devstack::DevStack> stack;
};
// The initialiser registers the environment before main() runs the tests. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

// `extra` is pasted in right after the summary, so it has to begin with a comma, as in
// ,"strengths":["x"]. An unusual band is passed on as it is.
QString review(int score, const QString& band = "mixed", const QString& extra = {}) {
  return QStringLiteral(R"({"overallScore":%1,"performanceBand":"%2","summary":"Clear answers."%3})")
      .arg(score)
      .arg(band, extra);
}

// A summary that started at `start` and lasted `length` (none: still running).
SessionSummary summary(objectdb::Id id, std::optional<QString> eval, std::optional<std::chrono::seconds> length = 30min,
                       std::optional<QString> title = QStringLiteral("Loop")) {
  SessionSummary s;
  s.isarId = id;
  s.title = title;
  s.evaluationJson = std::move(eval);
  // A higher id means an older session: id 1 starts at 08:00 and id 2 at 07:00, so lists written
  // in id order are newest first.
  s.startTime = at(2026, 5, 1, 9, 0).addSecs(-3600 * id);
  if (length) s.endTime = s.startTime->addSecs(length->count());
  return s;
}

// ---- the dashboard's model ------------------------------------------------------------------------

TEST(DashboardModel, TextsAndChoicesFollowTheSessionsAndTheirReviews) {
  // A review that is not JSON, or whose score is not a number, counts as no review, yet its
  // session still counts in the volume: three sessions of 30 minutes give 1h 30m with no score.
  const struct Case {
    const char* what;
    std::vector<SessionSummary> list;
    // The score is the mean cut toward zero, not rounded: 70 and 75 give 72.5 and read 72, while
    // -70 and -75 give -72.5 and read -72.
    QString value, badge, caption, volume, volumeBadge, volumeCaption;
    // Index in `list` of the newest session with a readable review. In the mixed case entry 0 has
    // none, so it is 1.
    std::optional<std::size_t> spotlight;
    // The band exactly as the spotlight's review holds it: "excellent" is kept here although the
    // badge falls back to "Mixed".
    std::optional<QString> band;
  } cases[] = {
      {"no sessions",
       {},
       "—",
       "New Candidate",
       "Complete your first practice session to get evaluated.",
       "0m",
       "0 Sessions",
       "No practice rounds yet. Launch a session to begin.",
       std::nullopt,
       std::nullopt},
      {"none reviewed, one unreadable",
       {summary(1, std::nullopt), summary(2, QStringLiteral("not json")),
        summary(3, QStringLiteral(R"({"overallScore":"x"})"))},
       "—",
       "Unreviewed",
       "Complete an 8+ turn interview to generate an evaluation report.",
       "1h 30m",
       "3 Sessions",
       "Total practice time logged across 3 sessions in archive.",
       std::nullopt,
       std::nullopt},
      {"mixed scores, the newest unreviewed",
       {summary(1, std::nullopt), summary(2, review(70, "strong")), summary(3, review(75, "needs_improvement"))},
       "72 / 100",
       "Strong",
       "Average score across 2 reviewed sessions.",
       "1h 30m",
       "3 Sessions",
       "Total practice time logged across 3 sessions in archive.",
       1,
       QStringLiteral("strong")},
      {"one review, an odd band",
       {summary(1, review(81, "excellent"), 61min)},
       "81 / 100",
       "Mixed",
       "Average score across 1 reviewed session.",
       "1h 1m",
       "1 Session",
       "Total practice time logged across 1 session in archive.",
       0,
       QStringLiteral("excellent")},
      {"negative scores truncate toward zero",
       {summary(1, review(-70)), summary(2, review(-75))},
       "-72 / 100",
       "Mixed",
       "Average score across 2 reviewed sessions.",
       "1h",
       "2 Sessions",
       "Total practice time logged across 2 sessions in archive.",
       0,
       QStringLiteral("mixed")},
      {"a mean of -2.5 reads -2",
       {summary(1, review(70)), summary(2, review(-75))},
       "-2 / 100",
       "Mixed",
       "Average score across 2 reviewed sessions.",
       "1h",
       "2 Sessions",
       "Total practice time logged across 2 sessions in archive.",
       0,
       QStringLiteral("mixed")},
      {"59 seconds in total",
       {summary(1, std::nullopt, 59s)},
       "—",
       "Unreviewed",
       "Complete an 8+ turn interview to generate an evaluation report.",
       "0m",
       "1 Session",
       "Total practice time logged across 1 session in archive.",
       std::nullopt,
       std::nullopt},
      {"two hours",
       {summary(1, std::nullopt, 120min)},
       "—",
       "Unreviewed",
       "Complete an 8+ turn interview to generate an evaluation report.",
       "2h",
       "1 Session",
       "Total practice time logged across 1 session in archive.",
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below, since all cases share the same lines.
    SCOPED_TRACE(c.what);
    const DashboardModel m = DashboardModel::from(c.list);
    EXPECT_EQ(m.performanceValue, c.value);
    EXPECT_EQ(m.performanceBadge, c.badge);
    EXPECT_EQ(m.performanceCaption, c.caption);
    EXPECT_EQ(m.volumeValue, c.volume);
    EXPECT_EQ(m.volumeBadge, c.volumeBadge);
    EXPECT_EQ(m.volumeCaption, c.volumeCaption);
    EXPECT_EQ(m.spotlight, c.spotlight);
    EXPECT_EQ(m.performanceBand, c.band);
    EXPECT_EQ(m.reviews.reviewed, int(m.reviews.reports.size()));
  }
}

// The recent list stops at five while the chip and the link still count all seven. With no
// sessions both are absent, not shown with a zero.
TEST(DashboardModel, RecentChipAndLinkCountFiveOfAll) {
  std::vector<SessionSummary> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back(summary(i, std::nullopt));
  const DashboardModel m = DashboardModel::from(seven);
  EXPECT_EQ(m.recentShown, 5);
  EXPECT_EQ(m.recentChip, "Showing 5 of 7");
  EXPECT_EQ(m.recentLink, "View all in archive (7)");
  const DashboardModel none = DashboardModel::from({});
  EXPECT_FALSE(none.recentChip);
  EXPECT_FALSE(none.recentLink);
}

TEST(DashboardModel, ARunningSessionCountsUpToNow) {
  SessionSummary running = summary(1, std::nullopt, std::nullopt);
  // The extra 20 seconds keep the expected text steady: 2h 5m 20s still reads "2h 5m" unless the
  // test is held up for another 40 seconds.
  running.startTime = QDateTime::currentDateTime().addSecs(-(2 * 3600 + 5 * 60 + 20));
  EXPECT_EQ(DashboardModel::from({running}).volumeValue, "2h 5m");
}

// Minutes are cut, not rounded, and a negative length reads as zero. A zero minute part is dropped
// after hours, and hours run on past a day: 25h 59m 59s reads "25h 59m".
TEST(DashboardModel, PracticeDurationFormat) {
  const struct {
    std::chrono::milliseconds in;
    const char* out;
  } cases[] = {{-5s, "0m"},      {0s, "0m"},       {59s, "0m"},    {60s, "1m"},
               {61min, "1h 1m"}, {65min, "1h 5m"}, {120min, "2h"}, {25h + 59min + 59s, "25h 59m"}};
  for (const auto& c : cases) EXPECT_EQ(formatPracticeDuration(c.in), c.out) << c.in.count();
  // A title that is missing or blank gets the fallback name, but any other title keeps its
  // surrounding spaces.
  EXPECT_EQ(spotlightTitle(QStringLiteral("   ")), "Practice Session");
  EXPECT_EQ(spotlightTitle(std::nullopt), "Practice Session");
  EXPECT_EQ(spotlightTitle(QStringLiteral(" Loop ")), " Loop ");
}

// ---- shortcuts -------------------------------------------------------------------------------------

TEST(HomeShortcuts, ExactlyOneOfControlOrMetaWithTheKey) {
  const auto press = QEvent::KeyPress;
  // Shift, Alt or the second of Control and Meta rules a match out. The keypad flag does not,
  // because it tells where the key sits and not that another key is held.
  const struct {
    const char* what;
    int type, key;
    Qt::KeyboardModifiers mods;
    std::optional<HomeShortcut> want;
  } cases[] = {
      {"Control+N", press, Qt::Key_N, Qt::ControlModifier, HomeShortcut::newSession},
      {"Meta+N", press, Qt::Key_N, Qt::MetaModifier, HomeShortcut::newSession},
      {"Control+1", press, Qt::Key_1, Qt::ControlModifier, HomeShortcut::showHome},
      {"Meta+2", press, Qt::Key_2, Qt::MetaModifier, HomeShortcut::showSessions},
      {"Control+comma", press, Qt::Key_Comma, Qt::ControlModifier, HomeShortcut::openSettings},
      {"keypad 1 with Control", press, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, HomeShortcut::showHome},
      {"Control+Shift+N", press, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
      {"Meta+Alt+1", press, Qt::Key_1, Qt::MetaModifier | Qt::AltModifier, std::nullopt},
      {"Control+Meta+N", press, Qt::Key_N, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
      {"plain N", press, Qt::Key_N, Qt::NoModifier, std::nullopt},
      {"Control+3", press, Qt::Key_3, Qt::ControlModifier, std::nullopt},
      {"a key release", QEvent::KeyRelease, Qt::Key_N, Qt::ControlModifier, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(matchHomeShortcut(c.type, c.key, c.mods), c.want) << c.what;
}

// ---- the widgets -----------------------------------------------------------------------------------

class HomeFixture : public ::testing::Test {
 protected:
  // Puts every test in the same state: signed out, light palette, its own data directory, and
  // recorders in place of the services that would open windows. A Home built later then leaves its
  // traces in `calls`.
  void SetUp() override {
    registerAppFonts();
    // The active palette is shared by the whole process, so a test must not depend on what the
    // previous one left.
    AppColors::setActive(AppPalette::light());
    ASSERT_TRUE(dir.isValid());
    setAppDirsOverrides(AppDirsOverrides{dir.path() + "/support", dir.path() + "/Documents", {}});
    // The cloud's Auth is a single instance for the process, and an account signed in by an
    // earlier test would otherwise still be there.
    runTask(cloud::Auth::instance().signOut());
    resetHomeServices();
    resetSettingsServices();
    auto& s = homeServices();
    s.checkForUpdate = [this](QWidget*) -> QCoro::Task<void> {
      calls << "update";
      co_return;
    };
    s.maybeShowOnboarding = [this](QWidget*) -> QCoro::Task<void> {
      calls << "onboarding";
      co_return;
    };
    // Notes whether a database came along, which is how a test tells a launch without a store from
    // an ordinary one.
    s.launch = [this](QWidget*, ObjectDatabase db) -> QCoro::Task<void> {
      calls << (db ? "launch with database" : "launch without database");
      co_return;
    };
    s.settings = [this](QWidget*, AuthState*, ObjectDatabase) -> QCoro::Task<void> {
      calls << "settings";
      co_return;
    };
    s.showOnboarding = [this](QWidget*, bool atPermissions) -> QCoro::Task<void> {
      calls << (atPermissions ? "tour at permissions" : "tour");
      co_return;
    };
    state = std::make_unique<AuthState>();
    // The database is opened in the background once AuthState exists. The helpers below use
    // currentDatabase() directly, so no test may begin before it is there.
    ASSERT_TRUE(waitUntil([&] { return currentDatabase() != nullptr; }, 10000));
    // A fixed size, since some tests read pixels at fixed places, such as 600,780 near the bottom
    // edge.
    host.resize(1240, 820);
  }
  // The order matters: Home goes first because it was built on *state, signing out happens while
  // the state still exists, and the store is reset before the directory overrides are cleared. The
  // short spins let work already queued run out in between.
  void TearDown() override {
    home.reset();
    host.hide();
    spin(20);
    runTask(cloud::Auth::instance().signOut());
    spin(50);
    state.reset();
    resetHomeServices();
    resetSettingsServices();
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
    AppColors::setActive(AppPalette::light());
  }

  // Leaves the account alone if an earlier test made it, since the dev stack outlives the tests.
  // It can also switch from one signed-in account to another.
  void signIn(const QString& email) {
    auto* auth = Environment::stack->module<devstack::AuthModule>();
    if (!auth->uidForEmail(email)) auth->createAccount(email, "secret-1", true);
    runTask(state->signIn(email, "secret-1"));
    const QString uid = *auth->uidForEmail(email);
    // The end of the sign-in call is not enough: the uid, the account's database and the verified
    // flag are waited for together, so callers can store sessions straight away.
    ASSERT_TRUE(waitUntil([&] { return state->uid() == uid && currentDatabase() && state->emailVerified(); }, 10000));
  }

  // Home is made before host.show(), which then shows it as a child. To build a second one, hide
  // the host and reset `home` first; otherwise the new screen is built while the old one still
  // stands.
  Home* makeHome() {
    home = std::make_unique<Home>(*state, &host);
    home->resize(host.size());
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    return home.get();
  }

  // Writes to the current account's database, so sign in first if the session should belong to an
  // account. `hoursAgo` sets its place in the newest-first lists.
  Session store(const QString& title, std::optional<QString> eval, int hoursAgo = 1) {
    Session s;
    s.title = title;
    s.interviewType = InterviewType::technical;
    s.evaluationJson = std::move(eval);
    s.startTime = QDateTime::currentDateTime().addSecs(-3600 * hoursAgo);
    s.endTime = s.startTime->addSecs(45 * 60);
    runTask(sessions(currentDatabase()).put(s));
    return s;
  }

  // Sends the press to the focused widget, as a real key would go, or to the home screen if
  // nothing has focus. Qt passes a key that the widget leaves unhandled up to its parents.
  void key(int k, Qt::KeyboardModifiers mods, bool autoRepeat = false) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : home.get();
    QKeyEvent press(QEvent::KeyPress, k, mods, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
  }

  // Null both when nothing lies over the host and when the top route is not a dialog.
  DialogRoute* dialog() { return dynamic_cast<DialogRoute*>(Navigator::of(&host)->top()); }

  void grab(const QString& name) {
    QDir().mkpath(artifactsDir());
    host.grab().save(QDir(artifactsDir()).filePath(name));
  }

  // Declared first and so destroyed last, after the state and the widgets that may still use files
  // in it.
  QTemporaryDir dir;
  std::unique_ptr<AuthState> state;
  QWidget host;
  // Also a child of `host`. Being declared after it, it is deleted first and takes itself off the
  // host, which therefore doesn't delete it again.
  std::unique_ptr<Home> home;
  // The recorded service calls in the order they were made. Tests clear it after the startup
  // checks, which would otherwise be its first entries.
  QStringList calls;
};

TEST_F(HomeFixture, StartupChecksRunOnceAfterTheFirstFrameUpdateFirst) {
  makeHome();
  ASSERT_TRUE(waitUntil([&] { return calls.size() >= 2; }));
  EXPECT_EQ(calls, QStringList({"update", "onboarding"}));
  // Showing again (a page pushed and popped over it) runs nothing more.
  host.hide();
  // Hiding and showing the host gives the same screen a second show event, which must not count as
  // a first frame.
  host.show();
  spin(100);
  EXPECT_EQ(calls.size(), 2);
  // A screen torn down before its first frame runs neither.
  calls.clear();
  home.reset();
  auto gone = std::make_unique<Home>(*state, &host);
  gone->show();
  // Deleted before the event loop runs again, so checks that were put off until after the first
  // frame must notice that their screen is gone.
  gone.reset();
  spin(100);
  EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
}

TEST_F(HomeFixture, ShortcutsActOnlyWhileNothingLiesAbove) {
  makeHome();
  ASSERT_TRUE(waitUntil([&] { return calls.size() >= 2; }));
  calls.clear();
  home->setFocus();
  key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(home->destination(), NavDestination::sessions);
  EXPECT_EQ(home->stage()->currentWidget(), home->sessionsPage());
  EXPECT_TRUE(home->railItem(NavDestination::sessions)->selected());
  key(Qt::Key_1, Qt::MetaModifier);
  EXPECT_EQ(home->destination(), NavDestination::home);
  key(Qt::Key_N, Qt::ControlModifier);
  key(Qt::Key_N, Qt::MetaModifier);
  key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  key(Qt::Key_Comma, Qt::ControlModifier);
  spin(20);
  // Four presses give three calls, because Ctrl+Shift+N is not a shortcut.
  EXPECT_EQ(calls, QStringList({"launch with database", "launch with database", "settings"}));

  // With a dialog over the home screen the keys go to the dialog.
  calls.clear();
  // Spawned and not run to its end: the dialog's task is still open while the dialog is, and
  // waiting for it here would block the test.
  engine::spawn(showNoticeDialog(&host, "Over", "Home"), "notice");
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_FALSE(home->inFront());
  key(Qt::Key_2, Qt::ControlModifier);
  // An auto-repeated press, as from a key held down while the dialog opened, must not start a
  // session either.
  key(Qt::Key_N, Qt::ControlModifier, true);
  spin(20);
  EXPECT_EQ(home->destination(), NavDestination::home);
  EXPECT_TRUE(calls.isEmpty());
  Navigator::of(&host)->pop();
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  EXPECT_TRUE(home->inFront());
}

TEST_F(HomeFixture, WithoutADatabaseSettingsOpenNothingButTheKeyIsConsumed) {
  makeHome();
  ASSERT_TRUE(waitUntil([&] { return calls.size() >= 2; }));
  calls.clear();
  // Done after Home is built, so the database disappears under a screen that is already showing.
  runTask(resetObjectStoreForTesting());
  ASSERT_EQ(currentDatabase(), nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
  // True means the key was consumed, even though there are no settings to open without a database.
  EXPECT_TRUE(home->handleKeyEvent(&press));
  QTest::mouseClick(home->settingsItem(), Qt::LeftButton);
  QKeyEvent n(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(home->handleKeyEvent(&n));
  spin(20);
  // The single entry is from Ctrl+N, which still launches with a null database; neither the comma
  // key nor the click on the settings item left one.
  EXPECT_EQ(calls, QStringList({"launch without database"}));
}

TEST_F(HomeFixture, RailSwitchesPagesThatStayMountedAndTheTourOpensAtItsStart) {
  makeHome();
  SessionsPage* sessionsPage = home->sessionsPage();
  const struct {
    NavDestination d;
    // A function and not a pointer, because the resume page doesn't exist until its rail entry is
    // clicked.
    std::function<QWidget*()> page;
  } pages[] = {{NavDestination::upcoming, [&] { return home->upcomingPage(); }},
               {NavDestination::sessions, [&] { return sessionsPage; }},
               {NavDestination::resume, [&] { return home->resumePage(); }},
               {NavDestination::home, [&] { return home->dashboard(); }}};
  for (const auto& p : pages) {
    QTest::mouseClick(home->railItem(p.d), Qt::LeftButton);
    ASSERT_NE(p.page(), nullptr);
    EXPECT_EQ(home->stage()->currentWidget(), p.page());
    // Looks at all four entries after each click, so an old entry that stays selected is caught as
    // well.
    for (NavDestination other :
         {NavDestination::home, NavDestination::upcoming, NavDestination::sessions, NavDestination::resume})
      EXPECT_EQ(home->railItem(other)->selected(), other == p.d);
  }
  QTest::mouseClick(home->railItem(NavDestination::sessions), Qt::LeftButton);
  // The search text serves as a mark: a sessions page built anew on the way back would have lost
  // it.
  sessionsPage->searchText().setText("loop");
  QTest::mouseClick(home->railItem(NavDestination::home), Qt::LeftButton);
  QTest::mouseClick(home->railItem(NavDestination::sessions), Qt::LeftButton);
  EXPECT_EQ(home->sessionsPage(), sessionsPage);
  EXPECT_EQ(sessionsPage->searchText().text(), "loop");
  calls.clear();
  QTest::mouseClick(home->tourItem(), Qt::LeftButton);
  spin(20);
  EXPECT_EQ(calls, QStringList({"tour"}));
}

// Home without the resume page until it is opened: no off-screen wizard window, no picture of it.
// Opened, its first frame already shows the blurred wizard, and it stays for later visits.
TEST_F(HomeFixture, TheResumePageIsBuiltWhenFirstOpenedAndPaintsItsBlurredWizardAtOnce) {
  makeHome();
  // Gives a build that was merely postponed the time to happen, so that the null page below means
  // it was not built at all.
  spin(300);
  const auto wizardWindows = [] {
    // Qt lists hidden top-level widgets here too, so an off-screen wizard is counted. It is
    // matched by class name, without needing its type.
    const QWidgetList all = QApplication::topLevelWidgets();
    return std::count_if(all.begin(), all.end(), [](QWidget* w) { return w->inherits("ResumeWizardView"); });
  };
  EXPECT_EQ(home->resumePage(), nullptr);
  EXPECT_EQ(wizardWindows(), 0);
  const QSize stageSize = home->stage()->size();

  QTest::mouseClick(home->railItem(NavDestination::resume), Qt::LeftButton);
  ResumePage* page = home->resumePage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(home->stage()->currentWidget(), page);
  // The page has the stage's full size right after the click, before a layout pass could correct
  // it, so its first picture is made at the right size.
  EXPECT_EQ(page->size(), stageSize);
  // No spin() stands between the click and this check, so the blurred picture has to be ready when
  // the click returns.
  EXPECT_FALSE(page->blurredWizard().isNull()) << "the first frame has no wizard beneath the cover";
  EXPECT_EQ(wizardWindows(), 1);

  QTest::mouseClick(home->railItem(NavDestination::home), Qt::LeftButton);
  QTest::mouseClick(home->railItem(NavDestination::resume), Qt::LeftButton);
  EXPECT_EQ(home->resumePage(), page);
  EXPECT_EQ(wizardWindows(), 1);
}

TEST_F(HomeFixture, DashboardFollowsTheStoredSessionsAndAgreesWithTheHistoryPage) {
  signIn("ada@example.org");
  makeHome();
  Dashboard* d = home->dashboard();
  ASSERT_TRUE(waitUntil([&] { return d->shownTexts().contains("No practice sessions yet."); }));
  EXPECT_NE(d->upNext(), nullptr) << "a signed-in account has its up-next slot";
  QStringList texts = d->shownTexts();
  for (const char* t : {"—", "New Candidate", "0m", "0 Sessions", "Recent Sessions"})
    EXPECT_TRUE(texts.contains(t)) << t;
  EXPECT_EQ(d->spotlightCard(), nullptr);
  EXPECT_EQ(d->unlockCard(), nullptr);
  EXPECT_FALSE(texts.contains("View all in archive (0)"));
  grab("home_dashboard_empty.png");

  // One session without a review replaces the empty state with the unlock card.
  store("Unreviewed", std::nullopt, 1);
  ASSERT_TRUE(waitUntil([&] { return d->unlockCard() != nullptr; }));
  EXPECT_TRUE(d->shownTexts().contains("Unreviewed"));

  // The blank title is meant to bring out the fallback name, and the strengths and improvements
  // fill the spotlight's two notes.
  store("   ", review(70, "strong", R"(,"strengths":["Crisp structure"],"improvements":["Quantify impact"])"), 2);
  for (int i = 3; i <= 7; ++i)
    store(QString("Round %1").arg(i), i == 3 ? review(75, "needs_improvement") : std::optional<QString>(), i);
  // One, one and five sessions make seven. Their reviews, 70 and 75, average 72.5 and read 72; the
  // spotlight takes the 70, which is two hours old, over the 75, which is three.
  ASSERT_TRUE(waitUntil([&] { return d->model().sessionCount == 7; }));
  texts = d->shownTexts();
  for (const char* t : {"72 / 100", "Strong", "Average score across 2 reviewed sessions.", "Showing 5 of 7",
                        "View all in archive (7)", "Latest AI Evaluation Spotlight", "Key Strength", "Crisp structure",
                        "Focus Next", "Quantify impact", "Open Full Evaluation & Transcript"})
    EXPECT_TRUE(texts.contains(t)) << t;
  // The fallback name stands before a separator in exactly one text, the line for the blank-titled
  // session.
  EXPECT_TRUE(texts.filter(QRegularExpression("^Practice Session · ")).size() == 1) << texts.join(" | ").toStdString();
  EXPECT_EQ(d->recentCards().size(), 5u);
  // The unlock card is for accounts without any review, so it goes once the first one is stored.
  EXPECT_EQ(d->unlockCard(), nullptr);
  grab("home_dashboard_light.png");

  // The history page counts the same reviews and mean.
  ASSERT_TRUE(waitUntil([&] { return home->sessionsPage()->subtitle().contains("7 total"); }));
  // Both pages read the same store, so a different way of counting or rounding on either of them
  // would show here.
  EXPECT_EQ(home->sessionsPage()->subtitle(), "7 total  ·  2 reviewed  ·  72 average");

  // The dashboard's links change the destination.
  auto* viewAll = d->findChild<DashboardLink*>("viewAll");
  ASSERT_NE(viewAll, nullptr);
  QTest::mouseClick(viewAll, Qt::LeftButton);
  EXPECT_EQ(home->destination(), NavDestination::sessions);
  home->setDestination(NavDestination::home);
  calls.clear();
  auto* start = d->findChild<QWidget*>("startSession");
  ASSERT_NE(start, nullptr);
  QTest::mouseClick(start, Qt::LeftButton);
  spin(20);
  EXPECT_EQ(calls, QStringList({"launch with database"}));
}

TEST_F(HomeFixture, ANewAccountGetsAFreshUpNextCardAndNoDatabaseLeavesTheHeroAlone) {
  signIn("ada@example.org");
  makeHome();
  // A QPointer turns null when its widget is deleted, which shows that the old card is really
  // gone. A plain pointer could not tell, as a new card may get the same address.
  QPointer<UpNextCard> first = home->dashboard()->upNext();
  ASSERT_NE(first, nullptr);
  // A rebuild of the same account keeps the card.
  state->notifyListeners();
  EXPECT_EQ(home->dashboard()->upNext(), first.data());
  signIn("bob@example.org");
  ASSERT_TRUE(waitUntil([&] { return first.isNull() && home->dashboard()->upNext() != nullptr; }));

  runTask(resetObjectStoreForTesting());
  // The store was reset behind the state's back, so its listeners are told by hand to make the
  // screen rebuild without a database.
  state->notifyListeners();
  EXPECT_EQ(home->dashboard()->findChild<QWidget*>("recent"), nullptr);
  EXPECT_EQ(home->sessionsPage()->shown(), SessionsPage::Shown::unavailable);
  // The hero needs no stored data and therefore stays when the recent sessions go.
  EXPECT_NE(home->dashboard()->findChild<QWidget*>("hero"), nullptr);
}

// The rail's entries: the current one on the raised surface, a hovered one on it at 55 %, the
// others on the rail itself, in either palette.
TEST_F(HomeFixture, RailEntriesTakeTheirFillFromTheirState) {
  using testing_support::pixelIs;
  for (const auto& [name, pal] : testing_support::bothPalettes()) {
    SCOPED_TRACE(name);
    // Each palette gets a newly built screen. The host is hidden first so that the show in
    // makeHome() brings up the new child with it.
    host.hide();
    home.reset();
    AppColors::setActive(pal);
    PaletteScope::install(&host, pal);
    makeHome();
    HomeRailItem* selected = home->railItem(NavDestination::home);
    HomeRailItem* hovered = home->railItem(NavDestination::upcoming);
    HomeRailItem* idle = home->railItem(NavDestination::sessions);
    // The offscreen platform has no pointer moving over the entry, so the hover is produced by
    // sending the enter event directly.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hovered, &enter);
    // Waits until the hover fill has settled; a picture taken earlier could catch a colour in
    // between.
    spin(250);
    const QImage shot = host.grab().toImage();
    testing_support::keepPicture(shot, QString("home_rail_%1.png").arg(name));
    // A point right of the label, inside the entry's rounded box.
    const auto at = [&](QWidget* item) { return item->mapTo(&host, QPoint(item->width() - 12, item->height() / 2)); };
    EXPECT_TRUE(pixelIs(shot, at(selected), pal.surfaceHigh, 3));
    EXPECT_TRUE(pixelIs(shot, at(hovered), mixColor(pal.surface, pal.surfaceHigh, 0.55), 3));
    EXPECT_TRUE(pixelIs(shot, at(idle), pal.surface, 3));
    // This point lies inside the selected entry's rectangle but outside its rounded corner, so the
    // rail's own surface must show there.
    EXPECT_TRUE(pixelIs(shot, selected->mapTo(&host, QPoint(1, 1)), pal.surface, 12)) << "corners rounded";
  }
}

// An account with nothing planned leaves no room for the up-next strip: the page's next part
// stands one column gap below the hero.
TEST_F(HomeFixture, AnEmptyUpNextStripLeavesNoGap) {
  signIn("ada@example.org");
  makeHome();
  Dashboard* d = home->dashboard();
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>("dashboardBody") != nullptr; }));
  spin(100);
  // The strip exists even with nothing to show, so the test is about the room it takes and not
  // about its absence.
  ASSERT_NE(d->upNext(), nullptr);
  // The column settles once its layout has run, which a loaded machine may not have done yet; the
  // dashboard may rebuild its parts meanwhile, so they are looked up at each reading.
  const auto gap = [&]() -> std::optional<int> {
    auto* hero = d->findChild<QWidget*>("hero");
    auto* body = d->findChild<QWidget*>("dashboardBody");
    if (!hero || !body) return std::nullopt;
    // Both edges are mapped to the dashboard, so it doesn't matter which parents the two widgets
    // have. A hero at 40 with a height of 200 and a body at 258 give 18.
    return body->mapTo(d, QPoint(0, 0)).y() - hero->mapTo(d, QPoint(0, hero->height())).y();
  };
  // The result is left unused on purpose: the check below reads the gap again and prints the
  // number found, or -1 if a part is missing.
  waitUntil([&] { return gap() == 18; }, 3000);
  EXPECT_EQ(gap().value_or(-1), 18);
}

// A screen reader reads the home screen's greeting, its rail as tabs with the current one
// selected, and its start button.
TEST_F(HomeFixture, AssistiveTechnologyReadsTheHomeScreen) {
  using testing_support::findAccessible;
  makeHome();
  // The tree is read once, so the hero has to be visible before that.
  ASSERT_TRUE(waitUntil([&] {
    auto* hero = home->findChild<QWidget*>("hero");
    return hero && hero->isVisible();
  }));
  const auto tree = testing_support::accessibleTree(home.get());
  const std::string all = testing_support::describeAccessible(tree);
  bool greeting = false;
  // Just the opening word of the greeting is compared, whatever follows it.
  for (const auto& n : tree) greeting |= n.role == QAccessible::Heading && n.name.startsWith("Good ");
  EXPECT_TRUE(greeting) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::Button, "Start Session")) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::StaticText, "Ctrl+N")) << all;
  // The last argument is the selected state: Home is the starting destination, so it is the
  // selected tab and Sessions is not.
  EXPECT_TRUE(testing_support::hasTab(tree, "Home", true)) << all;
  EXPECT_TRUE(testing_support::hasTab(tree, "Sessions", false)) << all;
}

// The keys the home screen and the history page show are named as this keyboard names them.
TEST_F(HomeFixture, ShownKeysAreThisKeyboardsNames) {
  makeHome();
  QStringList shown;
  // Finds hidden widgets too, so the texts of the history page are collected although the
  // dashboard is in front.
  for (QWidget* w : home->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<TextView*>(w)) shown << t->text();
  EXPECT_TRUE(shown.contains("Ctrl+N")) << "the hint under Start Session";
  EXPECT_TRUE(shown.contains("Ctrl+K")) << "the history search's badge";
  // The four characters are the Mac signs for Command, Option, Shift and Control, which must not
  // appear on this platform.
  for (const QString& t : shown)
    for (const QChar mac : {QChar(0x2318), QChar(0x2325), QChar(0x21E7), QChar(0x2303)})
      EXPECT_FALSE(t.contains(mac)) << t.toStdString();
}

TEST_F(HomeFixture, DarkPaletteScreenshot) {
  // Both the process-wide palette and the host's own scope are set before Home is built, so no
  // part of it starts out light.
  AppColors::setActive(AppPalette::dark());
  PaletteScope::install(&host, AppPalette::dark());
  makeHome();
  store("Staff loop", review(83, "strong", R"(,"nextSteps":["Lead with the trade-off"])"), 1);
  ASSERT_TRUE(waitUntil([&] { return home->dashboard()->spotlightCard() != nullptr; }));
  spin(100);
  grab("home_dashboard_dark.png");
  const QImage shot = host.grab().toImage();
  EXPECT_LT(shot.pixelColor(600, 780).lightness(), 80) << "the dark canvas";
  // The helper returns how many texts it looked at; the lower limit keeps the check from passing
  // on an empty screen.
  EXPECT_GE(testing_support::expectTextsReadable(&host, shot), 5);

  // A long history scrolls with the kit's bar, not the desktop's bright one.
  for (int i = 0; i < 14; ++i) store(QString("Loop %1").arg(i), std::nullopt, 2 + i);
  home->setDestination(NavDestination::sessions);
  // Cards appear as the page fills, so the picture waits until there are enough of them to make a
  // scrolling list.
  ASSERT_TRUE(waitUntil([&] { return home->sessionsPage()->shownCards().size() >= 5; }));
  spin(200);
  const QImage history = host.grab().toImage();
  grab("home_sessions_dark.png");
  EXPECT_GE(testing_support::expectTextsReadable(&host, history), 10);
  // At least one scroll bar must be found, which also proves that the list is long enough to
  // scroll.
  EXPECT_GE(testing_support::expectScrollBarsBlendIn(&host, history), 1);
}

// ---- the recent-projects dialog --------------------------------------------------------------------

class ProjectsDialogTest : public HomeFixture {
 protected:
  // Puts one resume into the current database. The id given by put() is copied back because
  // storedProjects() looks the record up by it.
  CachedResume library() {
    CachedResume r = CachedResume::create("cv.pdf", std::nullopt, "Summary");
    r.projects = "Old text";
    r.isarId = runTask(cachedResumes(currentDatabase()).put(r));
    return r;
  }
  // Opens the dialog on the bare host, without a Home. Its task is spawned because it lasts as
  // long as the dialog, and null is returned if none appeared, so callers check the result.
  ResumeProjectsDialog* open(ObjectDatabase db, CachedResume r) {
    host.show();
    engine::spawn(ResumeProjectsDialog::show(&host, db, r), "projects");
    EXPECT_TRUE(waitUntil([&] { return dialog() && dialog()->findChild<ResumeProjectsDialog*>(); }));
    spin(250);  // the dialog's entry
    return dialog() ? dialog()->findChild<ResumeProjectsDialog*>() : nullptr;
  }
  // Gives nothing both for a missing record and for a record without projects.
  std::optional<QString> storedProjects(objectdb::Id id) {
    auto r = runTask(cachedResumes(currentDatabase()).get(id));
    return r ? r->projects : std::nullopt;
  }
};

TEST_F(ProjectsDialogTest, SaveStoresTrimmedTextAndCancelLeavesItAlone) {
  int uploads = 0;
  setResumeUpload([&](CachedResume) -> QCoro::Task<void> {
    ++uploads;
    co_return;
  });
  const CachedResume r = library();
  ResumeProjectsDialog* d = open(currentDatabase(), r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text().text(), "Old text");
  EXPECT_TRUE(waitUntil([&] { return d->field()->editor()->hasFocus(); }));
  grab("home_recent_projects.png");
  d->text().setText("Something new");
  QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  EXPECT_EQ(storedProjects(r.isarId), "Old text");

  d = open(currentDatabase(), r);
  ASSERT_NE(d, nullptr);
  d->text().setText("  Risk dashboard at Acme.\n ");
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  EXPECT_EQ(storedProjects(r.isarId), "Risk dashboard at Acme.");
  EXPECT_EQ(uploads, 0) << "resume sync is off";

  // Only blanks store none, and the next opening shows an empty field.
  CachedResume again = *runTask(cachedResumes(currentDatabase()).get(r.isarId));
  d = open(currentDatabase(), again);
  ASSERT_NE(d, nullptr);
  d->text().setText("   \n  ");
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  // Blanks are trimmed to nothing and stored as no value at all, not as an empty string.
  EXPECT_EQ(storedProjects(r.isarId), std::nullopt);
  setResumeUpload({});
}

TEST_F(ProjectsDialogTest, AFailedWriteIsShownAndTheDialogStaysOpen) {
  const CachedResume r = library();
  // A database that has been closed refuses every write.
  ObjectDatabase db = currentDatabase();
  // Opened while the database still works and closed only afterwards, so the write is the step
  // that fails and not the opening.
  ResumeProjectsDialog* d = open(db, r);
  ASSERT_NE(d, nullptr);
  runTask(db->close());
  d->text().setText("New projects");
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d->error().has_value(); }));
  // Only the beginning is fixed; what follows the colon is left open.
  EXPECT_TRUE(d->error()->startsWith("Couldn't save your recent projects: ")) << d->error()->toStdString();
  EXPECT_NE(dialog(), nullptr) << "the dialog stays open";
  EXPECT_EQ(d->text().text(), "New projects") << "what was typed is kept";
  spin(200);
  // Widgets marked for later deletion are removed now, so that the picture shows the dialog as it
  // stands after the error.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  grab("home_recent_projects_error.png");
}

TEST_F(ProjectsDialogTest, ADialogClosedWhileItSavesStillStoresTheText) {
  const CachedResume r = library();
  // Tells whether the dialog has really been deleted, which the rest of the test depends on.
  QPointer<ResumeProjectsDialog> d = open(currentDatabase(), r);
  ASSERT_FALSE(d.isNull());
  d->text().setText("Written just before closing");
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  // Gone before the write's answer can come back to this thread.
  Navigator::of(&host)->removeRoute(dialog());
  // Handles nothing but pending deletions. An ordinary spin could deliver the write's answer
  // first, and the dialog would then close in the usual way.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(d.isNull());
  EXPECT_TRUE(waitUntil([&] { return storedProjects(r.isarId) == "Written just before closing"; }));
  spin(100);
  // When the save finishes with its dialog gone, it must not put anything on the navigator.
  EXPECT_EQ(Navigator::of(&host)->top(), nullptr);
}

TEST_F(ProjectsDialogTest, TheFieldStopsAtTwoThousandCharactersAndSettingsOpenIt) {
  makeHome();
  // SetUp() resets the settings services, so a function found here was put there by building the
  // home screen.
  ASSERT_TRUE(settingsServices().editRecentProjects) << "the home screen registers its dialog";
  const CachedResume r = library();
  engine::spawn(settingsServices().editRecentProjects(&host, currentDatabase(), r), "edit");
  ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->findChild<ResumeProjectsDialog*>(); }));
  spin(250);
  auto* d = dialog()->findChild<ResumeProjectsDialog*>();
  auto* edit = qobject_cast<QPlainTextEdit*>(d->field()->editor());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // With the old text selected, the first typed letter replaces it, so the count starts at zero.
  edit->selectAll();
  QTest::keyClicks(edit, QString(1990, QChar('a')));
  // Typed key by key to go through the field's own limit: 1990 and 20 would make 2010, so ten of
  // these letters fit and the rest are refused.
  QTest::keyClicks(edit, QString(20, QChar('b')));
  EXPECT_EQ(d->text().text().size(), ResumeProjectsDialog::kMaxLength);
}

}  // namespace
