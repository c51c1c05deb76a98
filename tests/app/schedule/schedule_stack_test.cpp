// The upcoming page and the up-next strip in one window on a private X display, signed in to a
// dev-stack account: scheduling through the dialog, the backend writing the documents, the
// cloud watches showing them, editing, starting (a live page replaces the window's stack),
// deleting, a failed delete, the one start at a time, the clock moving a session to Earlier and
// an account switch. Pictures in the light and the dark palette.
#include "account_fixture.h"

#include "backend_api.h"
#include "components/upcoming/prepared_sessions.h"
#include "components/page_surface.h"
#include "components/ui/info_bar.h"
#include "components/ui/app_dialog.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_button.h"
#include "components/upcoming/schedule_dialog.h"
#include "components/upcoming/upcoming_page.h"
#include "modules/core_backend.h"
#include "session_launcher.h"
#include "theme.h"

#include <engine/clock.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

using account_test::AccountFixture;
using account_test::exchangeGives;
using account_test::kExchange;
using account_test::logLines;
using testing_support::artifactsDir;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// The limit for every wait here but the two that follow the failed polls.
constexpr int kWait = 20000;

// Puts the strip and the page side by side over the same account, so one change in the store must
// reach both. Tests write to the store directly or go through the widgets, then wait for the
// watches to bring the result back.
class ScheduleOnStack : public AccountFixture {
 protected:
  // The base set-up comes first because the following lines use what it provides. The calls are
  // installed before any window exists, so the strip's and the page's first watches already go
  // through them.
  void SetUp() override {
    AccountFixture::SetUp();
    // Short enough for a change in the store to show on screen well inside one wait.
    fs->setPollIntervalMs(300);
    startState();
    setPreparedSessionCallsForTesting(calls());
  }
  // The window goes first, while the calls, the clock and the account state its widgets use are
  // still there. The palette is shared by the whole process, so it goes back to light before the
  // next test.
  void TearDown() override {
    window.reset();
    setPreparedSessionCallsForTesting(std::nullopt);
    clock.reset();
    AppColors::setActive(AppPalette::light());
    AccountFixture::TearDown();
  }

  // The program's calls, with the cloud clients of this test and a stand-in live page.
  PreparedSessionCalls calls() {
    // Starts from the program's own table. What is not replaced below, such as create, update,
    // delete and the settings read, runs as it does in the program.
    PreparedSessionCalls c = PreparedSessionCalls::real();
    c.watchPlanned = [this](const QString& uid, ScheduledWatchErrors onError) {
      return watchPlannedSessions(*fs, uid, std::move(onError));
    };
    c.watchAll = [this](const QString& uid, ScheduledWatchErrors onError) {
      return watchScheduledSessions(*fs, uid, std::move(onError));
    };
    // Writes to the path that putScheduled and document use, so a test can read the new state
    // straight from the store.
    c.expire = [this](QString uid, QString id) {
      return fs->update(fs->collection("Users").doc(uid).collection("Scheduled").doc(id),
                        {{"state", "expired"}, {"updatedAt", cloud::FieldValue::serverTimestamp()}});
    };
    c.markLaunched = [this](QString uid, QString doc, QString session) {
      return markScheduledLaunched(*fs, std::move(uid), std::move(doc), std::move(session));
    };
    // Grants at once, since nobody is there to answer a prompt.
    c.promptMicrophone = [](QWidget*) -> QCoro::Task<bool> { co_return true; };
    // The program's startSession runs here; only the launcher's own calls are swapped, which keeps
    // the navigation to the live page under test.
    c.startSession = [this](QWidget* context, LaunchConfigRef config, ObjectDatabase db) {
      return startSession(context, std::move(config), std::move(db), {}, launcher());
    };
    c.pollNow = [this] { fs->pollWatchesNow(); };
    return c;
  }
  // Replaces the steps that would need audio, waiting or outside services. Minting the session is
  // the one step a test can hold up, through holdStart.
  LauncherCalls launcher() {
    LauncherCalls l = LauncherCalls::real();
    l.wait = [](int) -> QCoro::Task<void> { co_return; };
    // A coroutine lambda keeps its captures in the closure and not in its own frame. Here the
    // captured pointer is used only before the wait; code added after it should not count on the
    // closure still being there. The id live-7 is what the launched document must carry later.
    l.mintAsrSession = [this](QString, QString) -> QCoro::Task<native::AsrSessionCredentials> {
      co_await gated();
      co_return native::AsrSessionCredentials{"live-7", native::AsrCredential{"deepgram", "k", ""},
                                              native::AsrCredential{"deepgram", "k", ""}};
    };
    // Gives a null pipeline, which works because the page made below looks only at the title in
    // its arguments.
    l.createPipeline = [](const native::PipelineHandle::Options&) { return std::shared_ptr<native::PipelineHandle>(); };
    l.syncSessionOpened = [](InterviewType, QString, QDateTime, QString) {};
    // The label shows the title from the launch config, so a test can tell which session was
    // started. The pointer is kept for tests only; it must be cleared when the page is removed and
    // another start is to be awaited.
    l.makeHudPage = [this](LivePageArgs args) -> QWidget* {
      livePage = new QLabel("Live session: " + args.config->title);
      livePage->setObjectName("livePage");
      return livePage;
    };
    return l;
  }
  // With holdStart false this ends without waiting. Otherwise it looks again every 10 ms, so
  // clearing the flag lets the start go on.
  QCoro::Task<void> gated() {
    while (holdStart) co_await engine::delay(10);
  }

  // Signs in an account whose proxy token the dev stack knows.
  QString signIn(const QString& email) {
    // The order matters: the token can be issued only for an existing uid, and the exchange's
    // answer must be queued before signIn asks for it. The wait at the end makes sure that later
    // backend calls carry this account's token. EXPECT is used because a fatal assertion cannot
    // stand in a function that returns a value.
    const QString uid = authModule->createAccount(email, "secret-1", true);
    const QString token = stack.module<devstack::CoreBackendModule>()->issueProxyToken(uid);
    FakeCore::get().push(kExchange, {exchangeGives(token.toStdString())});
    runTask(state->signIn(email, "secret-1"));
    EXPECT_TRUE(waitUntil([&] { return state->proxyToken() == token; }, kWait));
    return uid;
  }

  // Builds the strip for one fixed uid, but hands the page the account state, which is how the
  // page can follow an account switch. Adding both to the layouts makes the window their owner.
  // Put documents in the store before calling this if the first snapshot should hold them.
  void showWindow(const QString& uid) {
    window = std::make_unique<PageSurface>();
    window->resize(1100, 1000);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    strip = new UpNextCard(uid, currentDatabase(), [] {});
    auto* stripBox = new QWidget;
    auto* stripLayout = new QVBoxLayout(stripBox);
    stripLayout->setContentsMargins(32, 0, 32, 8);
    stripLayout->addWidget(strip);
    column->addWidget(stripBox);
    page = new UpcomingPage(*state, currentDatabase());
    column->addWidget(page, 1);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return page->loaded(); }, kWait));
  }

  // A planned session written straight into the document store, as the web dashboard would.
  void putScheduled(const QString& uid, const QString& id, const QString& title, const QDateTime& start,
                    const QString& state = "planned") {
    // Each value is wrapped in the name of its type, the form the document store keeps. The start
    // is written in UTC with milliseconds, so the caller's local zone plays no part.
    store->putDocument(
        {"Users", uid, "Scheduled", id},
        QJsonObject{{"title", QJsonObject{{"stringValue", title}}},
                    {"interviewType", QJsonObject{{"stringValue", "technical"}}},
                    {"startTime", QJsonObject{{"timestampValue", start.toUTC().toString(Qt::ISODateWithMs)}}},
                    {"state", QJsonObject{{"stringValue", state}}},
                    {"source", QJsonObject{{"stringValue", "web"}}}});
  }
  // Empty when the document does not exist; callers that dereference it rely on the document being
  // there.
  std::optional<QJsonObject> document(const QString& uid, const QString& id) {
    return store->documentFields({"Users", uid, "Scheduled", id});
  }
  // A missing field reads as an empty string and not as an error, so a comparison with the
  // expected text fails plainly.
  static QString field(const QJsonObject& fields, const char* key) {
    const QJsonObject v = fields.value(key).toObject();
    return v.contains("stringValue") ? v.value("stringValue").toString() : v.value("timestampValue").toString();
  }
  // Searches the window's children each time, so null means that no dialog is open now.
  ScheduleDialog* dialog() { return window->findChild<ScheduleDialog*>(); }
  ScheduleDialog* waitDialog() {
    EXPECT_TRUE(waitUntil([&] { return dialog() != nullptr; }, kWait));
    // Gives the dialog time to settle before a test clicks in it.
    spin(300);
    return dialog();
  }
  // A null button fails the test here instead of crashing in the click.
  void clickButton(PremiumButton* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  }
  // Waits for painting and movement to settle, then makes the folder first, since saving an image
  // does not create one.
  void shoot(const QString& name) {
    spin(500);
    QDir().mkpath(artifactsDir());
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QDir(artifactsDir()).filePath(name + ".png")));
  }
  // Looks in the page's list, which the watch fills. An empty result therefore means that the
  // document has not come back from the cloud yet.
  QString idTitled(const QString& title) {
    for (const auto& s : page->sessions())
      if (s.title == title) return s.id;
    return {};
  }

  // Owns the strip and the page, so both raw pointers below are stale after a reset until
  // showWindow runs again.
  std::unique_ptr<QWidget> window;
  UpNextCard* strip = nullptr;
  UpcomingPage* page = nullptr;
  QLabel* livePage = nullptr;
  bool holdStart = false;
  std::optional<engine::TestClock> clock;
};

TEST_F(ScheduleOnStack, ScheduleSeeEditStartAndDeleteInBothPalettes) {
  // Each palette gets its own account, so the second round starts without the sessions of the
  // first.
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    AppColors::setActive(*palette);
    const QString theme = palette == &AppPalette::dark() ? "dark" : "light";
    const QString uid = signIn("ada-" + theme + "@example.org");
    const QDateTime now = QDateTime::currentDateTime();
    // Three days ahead, so that the session scheduled next is the nearer one and takes the strip.
    putScheduled(uid, "web-1", "Dashboard round", now.addDays(3));
    showWindow(uid);
    ASSERT_TRUE(waitUntil([&] { return page->cardOf("web-1") != nullptr; }, kWait));

    // Schedule one through the header button and the four steps.
    clickButton(page->findChild<PremiumButton*>("scheduleButton"));
    ScheduleDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    d->title().setText("Acme systems design");
    d->setCompany(QString("Acme"), QString("acme.example"));
    d->goToStep(2);
    d->jd().setText("We build payment rails. You will design ledgers.");
    // One press, from step 2 to step 3: before the last step the primary button moves on instead
    // of saving.
    for (int i = 0; i < 3 - 2; ++i) clickButton(d->primaryButton());
    ASSERT_EQ(d->step(), 3);
    d->instructions().setText("Prefer short answers.");
    clickButton(d->primaryButton());
    // The dialog closes when the backend has accepted the request. The title appears only when a
    // watch has read the new document, so the two waits cover different halves of the trip.
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return !idTitled("Acme systems design").isEmpty(); }, kWait));
    const QString acme = idTitled("Acme systems design");
    const auto stored = document(uid, acme);
    ASSERT_TRUE(stored);
    EXPECT_EQ(field(*stored, "state"), "planned");
    EXPECT_EQ(field(*stored, "jdSummary"), "We build payment rails. You will design ledgers.");
    EXPECT_EQ(field(*stored, "additionalPrompt"), "Prefer short answers.");
    // The strip shows the nearer one: the new session starts in about an hour.
    ASSERT_TRUE(waitUntil([&] { return strip->card() && strip->card()->props().session.id == acme; }, kWait));
    // Both planned sessions count, the one from the dashboard and the new one.
    EXPECT_EQ(strip->viewAllLink()->label(), "View all (2)");
    EXPECT_TRUE(page->cardOf(acme)->props().highlighted);
    shoot("schedule_upcoming_" + theme);

    // Edit its title without touching the time: the stored start stays to the millisecond.
    const QString startBefore = field(*stored, "startTime");
    // Works on the page's current copy of the session, so the dialog opens with what the cloud
    // last delivered.
    page->edit(*std::find_if(page->sessions().begin(), page->sessions().end(), [&](auto& s) { return s.id == acme; }));
    d = waitDialog();
    EXPECT_EQ(d->props().title, "Edit session");
    d->title().setText("Acme systems design, round 2");
    d->goToStep(3);
    clickButton(d->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }, kWait));
    // Comparing the id as well as the title proves that the edit changed the same document and did
    // not create a second one.
    ASSERT_TRUE(waitUntil([&] { return idTitled("Acme systems design, round 2") == acme; }, kWait));
    EXPECT_EQ(field(*document(uid, acme), "startTime"), startBefore);
    // The posting was not touched, so the edit must leave its stored text alone.
    EXPECT_EQ(field(*document(uid, acme), "jdSummary"), "We build payment rails. You will design ledgers.");

    // Delete the dashboard's one.
    page->cardOf("web-1")->links().last()->setFocus();
    // The delete link is the last one on a card.
    QTest::mouseClick(page->cardOf("web-1")->links().last(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->findChild<AppDialog*>() != nullptr; }, kWait));
    spin(300);
    // Found by its label, since the dialog holds other buttons too. If none matches it stays null
    // and clickButton reports it.
    PremiumButton* confirm = nullptr;
    for (auto* b : window->findChild<AppDialog*>()->findChildren<PremiumButton*>())
      if (b->props().label == "Delete") confirm = b;
    clickButton(confirm);
    // The card goes when the watch no longer delivers the document, so this waits for the cloud
    // and not just for the dialog.
    ASSERT_TRUE(waitUntil([&] { return page->cardOf("web-1") == nullptr && page->view(); }, kWait));
    EXPECT_FALSE(document(uid, "web-1"));
    // One session is left, which changes the link's wording. The link is tested for null because
    // the strip may be between two builds.
    ASSERT_TRUE(
        waitUntil([&] { return strip->viewAllLink() && strip->viewAllLink()->label() == "View schedule"; }, kWait));
    shoot("schedule_after_edit_" + theme);

    // Start it from the strip: the live page replaces the window's stack, the document is marked.
    strip->start();
    ASSERT_TRUE(waitUntil([&] { return livePage != nullptr && livePage->isVisible(); }, kWait));
    EXPECT_EQ(livePage->text(), "Live session: Acme systems design, round 2");
    // Waited for separately, since the mark is written after the start has given its id and may
    // come later than the live page.
    ASSERT_TRUE(waitUntil([&] { return field(*document(uid, acme), "state") == "launched"; }, kWait));
    EXPECT_EQ(field(*document(uid, acme), "sessionId"), "live-7");
    shoot("schedule_live_" + theme);

    // The predicate keeps no route, so the live page goes too. Its pointer is cleared because the
    // next palette waits for it to become non-null, and an old value would end that wait at once.
    Navigator::of(window.get())->removeUntil([](const Route*) { return false; });
    livePage = nullptr;
    window.reset();
    runTask(state->signOut());
  }
}

TEST_F(ScheduleOnStack, OneStartAtATimeAFailedDeleteShowsABarAndTheClockMovesASessionToEarlier) {
  const QString uid = signIn("bob@example.org");
  const QDateTime now = QDateTime::currentDateTime();
  // A start 59 minutes ago is still inside the hour in which a session can be started, so it has
  // no status and is the highlighted one.
  putScheduled(uid, "soon", "Soon round", now.addSecs(-59 * 60));
  putScheduled(uid, "later", "Later round", now.addSecs(4 * 3600));
  showWindow(uid);
  ASSERT_TRUE(waitUntil([&] { return page->cardOf("soon") && strip->card(); }, kWait));
  EXPECT_EQ(page->cardOf("soon")->props().status, std::nullopt);
  EXPECT_TRUE(page->cardOf("soon")->props().highlighted);

  // A slow start on the strip; a press on the page meanwhile builds nothing.
  holdStart = true;
  strip->start();
  // The running flag is shared by the strip and the page, which is what lets one refuse while the
  // other is busy.
  ASSERT_TRUE(waitUntil([&] { return preparedStartRunning(); }, kWait));
  // A copy, because the page's list is replaced by later snapshots and this session is used again
  // after its document is gone.
  const ScheduledSession later =
      *std::find_if(page->sessions().begin(), page->sessions().end(), [](auto& s) { return s.id == "later"; });
  page->start(later);
  // The page gives up its own start while the strip's goes on, which shows that the press was
  // turned away and not queued.
  ASSERT_TRUE(waitUntil([&] { return !page->startingId(); }, kWait));
  EXPECT_TRUE(strip->busy());
  holdStart = false;
  ASSERT_TRUE(waitUntil([&] { return livePage != nullptr; }, kWait));
  ASSERT_TRUE(waitUntil([&] { return field(*document(uid, "soon"), "state") == "launched"; }, kWait));
  // The refused press left no mark on the other document.
  EXPECT_EQ(field(*document(uid, "later"), "state"), "planned");
  Navigator::of(window.get())->removeUntil([](const Route*) { return false; });

  // A delete the backend refuses (the document is already gone) shows its message in a bar.
  store->removeDocument({"Users", uid, "Scheduled", "later"});
  page->remove(later);
  ASSERT_TRUE(waitUntil([&] { return window->findChild<AppDialog*>() != nullptr; }, kWait));
  spin(300);
  for (auto* b : window->findChild<AppDialog*>()->findChildren<PremiumButton*>())
    if (b->props().label == "Delete") clickButton(b);
  ASSERT_TRUE(waitUntil([&] { return currentInfoBar(page) != nullptr; }, kWait));
  EXPECT_EQ(currentInfoBar(page)->props().severity, InfoBarSeverity::error);
  // The backend's own words reach the user unchanged.
  EXPECT_EQ(currentInfoBar(page)->props().message, "Scheduled session not found.");

  // Two minutes later by the clock, with no change in the cloud, the launched one sits in Earlier.
  putScheduled(uid, "edge", "Edge round", now.addSecs(-59 * 60));
  ASSERT_TRUE(waitUntil([&] { return page->cardOf("edge") != nullptr; }, kWait));
  EXPECT_TRUE(page->cardOf("edge")->props().onStart);
  // Remembers the build count, so the wait below can tell a new build from the present one.
  const int builds = page->builds();
  // Ten minutes between polls keeps the cloud out of what follows: only the page's own refresh can
  // rebuild it.
  fs->setPollIntervalMs(600000);
  // The edge session started 59 minutes before now. With the clock held at 2 minutes after now
  // that makes 61, past the hour, so it counts as missed.
  clock.emplace([now] { return now.addSecs(120); });
  page->refreshTimer().setInterval(50);
  ASSERT_TRUE(waitUntil([&] { return page->builds() > builds; }, kWait));
  ASSERT_NE(page->cardOf("edge"), nullptr);
  EXPECT_EQ(page->cardOf("edge")->props().status, "Missed");
  EXPECT_TRUE(page->cardOf("edge")->props().onScheduleAgain);
  EXPECT_FALSE(page->cardOf("edge")->props().onStart);
  EXPECT_TRUE(page->view()->sectionTitles().contains("Earlier"));
}

TEST_F(ScheduleOnStack, BothListsComeBackAfterThreeFailedPollsAndAMalformedDocumentFailsOnlyItsSnapshots) {
  const QString uid = signIn("dee@example.org");
  const QDateTime now = QDateTime::currentDateTime();
  putScheduled(uid, "first", "First round", now.addDays(1));
  showWindow(uid);
  ASSERT_TRUE(waitUntil([&] { return page->cardOf("first") && strip->card(); }, kWait));

  // The database answers 500 to the next three polls; meanwhile the dashboard books a nearer round
  // and deletes the first one.
  const QString scheduled = "Users/" + uid + "/Scheduled";
  // Counted before the failures are set up, so a rise of three means that all of them have been
  // used. The strip and the page both query this path, so the failures may be split between them.
  const int before = store->queryCount(scheduled);
  store->failNextQueries(3, scheduled);
  ASSERT_TRUE(waitUntil([&] { return store->queryCount(scheduled) >= before + 3; }, kWait));
  putScheduled(uid, "second", "Second round", now.addSecs(2 * 3600));
  store->removeDocument({"Users", uid, "Scheduled", "first"});
  // Three failures in a row wait 1 s, 2 s and 4 s at most before the next try.
  ASSERT_TRUE(waitUntil([&] { return page->cardOf("second") && !page->cardOf("first"); }, 40000));
  // The longer limit leaves room for the growing pauses after failed polls.
  ASSERT_TRUE(waitUntil([&] { return strip->card() && strip->card()->props().session.id == "second"; }, 40000));
  EXPECT_EQ(strip->viewAllLink()->label(), "View schedule");
  // Either listener will do, since which of the two met the failures depends on timing.
  EXPECT_FALSE(logLines().filter("Upcoming sessions listener: ").isEmpty() &&
               logLines().filter("Prepared sessions listener: ").isEmpty())
      << "a failed poll is told to a listener";

  // A document whose start is not a time stamp: the page's snapshots with it fail and its list
  // stays; the strip passes over it.
  logLines().clear();
  // The start is given as a string where a time stamp belongs, which makes reading this one
  // document fail.
  store->putDocument({"Users", uid, "Scheduled", "broken"},
                     QJsonObject{{"title", QJsonObject{{"stringValue", "Broken round"}}},
                                 {"startTime", QJsonObject{{"stringValue", "tomorrow"}}},
                                 {"state", QJsonObject{{"stringValue", "planned"}}}});
  ASSERT_TRUE(waitUntil([&] { return !logLines().filter("Upcoming sessions listener: ").isEmpty(); }, kWait));
  EXPECT_FALSE(logLines().filter("startTime is not a timestamp").isEmpty()) << logLines().join('\n').toStdString();
  // The last good list stays on screen; the failed snapshot neither empties it nor adds a partial
  // card.
  ASSERT_NE(page->cardOf("second"), nullptr);
  EXPECT_EQ(page->cardOf("broken"), nullptr);
  // Mended, the next snapshot is read afresh.
  putScheduled(uid, "broken", "Mended round", now.addDays(2));
  ASSERT_TRUE(waitUntil([&] { return page->cardOf("broken") && page->cardOf("second"); }, kWait));
  // The first session was removed earlier, so the second and the mended one are the two that
  // remain.
  EXPECT_EQ(page->sessions().size(), 2u);
}

TEST_F(ScheduleOnStack, AnAccountSwitchShowsOnlyTheNewAccountsSessions) {
  const QString ann = signIn("ann@example.org");
  putScheduled(ann, "ann-1", "Ann's round", QDateTime::currentDateTime().addDays(1));
  showWindow(ann);
  ASSERT_TRUE(waitUntil([&] { return page->cardOf("ann-1") != nullptr; }, kWait));
  // The window stays open during the switch, so the page itself must drop the old list and its
  // watch.
  runTask(state->signOut());
  ASSERT_TRUE(waitUntil([&] { return !page->uid() && page->loaded() && page->sessions().empty(); }, kWait));
  EXPECT_NE(page->findChild<QWidget*>("assistantHint"), nullptr);
  const QString cy = signIn("cy@example.org");
  putScheduled(cy, "cy-1", "Cy's round", QDateTime::currentDateTime().addDays(2));
  // The uid is compared too, so the wait cannot end on a list that belongs to the earlier account.
  ASSERT_TRUE(waitUntil([&] { return page->uid() == cy && page->cardOf("cy-1") != nullptr; }, kWait));
  // Ann's document is still in the store; it is absent here because the page now watches another
  // account's path.
  EXPECT_EQ(page->cardOf("ann-1"), nullptr);
  EXPECT_EQ(page->sessions().size(), 1u);
}

}  // namespace
