// The details page's rename, delete, export and copy, the review lookup with its dialog, and the
// report dialog, against fake outside services.
#include "history_fixture.h"

#include "backend_api.h"
#include "components/post_sessions/evaluation_dialog.h"
#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/report_dialog.h"
#include "components/post_sessions/session_details_page.h"
#include "components/post_sessions/session_record_store.h"
#include "components/ui/dialog_error.h"
#include "components/ui/info_bar.h"
#include "components/ui/menu_flyout.h"
#include "components/ui/glass_button.h"
#include "file_dialogs.h"
#include "native/api.h"
#include "screen_probes.h"

#include <engine/with_timeout.h>
#include <window_manager/window_buttons.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>

namespace {

using namespace history_test;

// Finishes without suspending, so it serves for a call that the account accepts at once.
QCoro::Task<void> done() { co_return; }
// The co_return behind the throw is not reached, but it makes this function a coroutine. Without
// it the exception would leave the call itself instead of being stored in the task and thrown at
// the caller's co_await.
QCoro::Task<void> refused(QString message) {
  throw BackendException(message);
  co_return;
}
// Same shape as refused but with the core's exception type, which the report dialog prints in its
// text form, as in CoreException(boom).
QCoro::Task<void> coreFails(QString message) {
  throw native::CoreException(message);
  co_return;
}
// An invalid QVariant() stands for an account without a review, a string for a stored one, and a
// number for a value of the wrong type.
QCoro::Task<QVariant> gives(QVariant v) { co_return v; }
// Throws a plain standard exception, so the lookup has to cope with an error that is not a
// BackendException.
QCoro::Task<QVariant> readFails() {
  throw std::runtime_error("permission-denied");
  co_return QVariant();
}
// The 60 seconds lie far beyond the 300 ms read limit from SetUp, so the limit ends the wait and
// this value does not arrive in time.
QCoro::Task<QVariant> neverAnswers() {
  co_await engine::delay(60000);
  co_return QVariant();
}
QCoro::Task<QString> answers(QString json) { co_return json; }
// The text counterpart of refused: the dialog is expected to show this message word for word.
QCoro::Task<QString> evaluationRefused(QString message) {
  throw BackendException(message);
  co_return QString();
}

// An outside answer the test lets go of when it chooses.
struct Held {
  // Set by the test to let the answer go.
  bool released = false;
  // Set by the coroutine once it has seen the release, so the test can tell that the answer is on
  // its way.
  bool answered = false;
};
// Looks at the flag every 2 ms. The shared pointer is taken by value, so the coroutine frame keeps
// the flags alive even when the test case that made them has moved on.
QCoro::Task<void> untilReleased(std::shared_ptr<Held> held) {
  while (!held->released) {
    auto tick = engine::delay(2);
    co_await std::move(tick);
  }
  // Set before the calling coroutine throws or returns. A test that sees it knows the wait is
  // over, not that the page has dealt with the answer yet, so it still has to spin afterwards.
  held->answered = true;
}
QCoro::Task<void> heldFeedback(std::shared_ptr<Held> held, bool fails) {
  auto waiting = untilReleased(held);
  co_await std::move(waiting);
  // Thrown after the release, so the failure reaches a dialog that may already be closed.
  if (fails) throw native::CoreException("boom");
}
QCoro::Task<QString> heldEvaluation(std::shared_ptr<Held> held, bool fails) {
  auto waiting = untilReleased(held);
  co_await std::move(waiting);
  if (fails) throw BackendException("Daily review limit reached.");
  // Text that the report reader cannot parse, yet the page stores it, which gives the test
  // something to look for in the record.
  co_return QStringLiteral("not a report");
}

SpeakerNode line(Speaker who, QString text) {
  SpeakerNode n;
  n.speaker = who;
  n.text = text;
  return n;
}

// Gives n question and answer pairs, so 2n messages with n candidate turns: 24 makes 48 messages,
// and 8 makes the smallest transcript that gets a review offered.
std::vector<SpeakerNode> candidateLines(int n) {
  std::vector<SpeakerNode> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(line(Speaker::interviewer, "Question " + QString::number(i)));
    out.push_back(line(Speaker::candidate, "Answer " + QString::number(i)));
  }
  return out;
}

// A delete as the account answers it: the calls that go out and what stays stored.
struct DeleteCase {
  const char* name;
  // Empty for a session that was never synced and so has no copy in the account.
  std::optional<QString> id;
  // Signed in and having a token are separate on purpose: a signed-in user can be without one for
  // a while, and that case ends differently from a guest's.
  bool signedIn, hasToken, cloudFails;
  // The exact calls in order. An empty list means that the account must not be contacted.
  QStringList calls;
  SessionRecordStore::Deleted outcome;
};
// Without a session id the record goes and no call is made, whatever the sign-in state. With an
// id, a signed-in user without a token keeps the record and sends nothing, while a guest's call
// does go out and the record is removed. A refused call keeps the record too.
const DeleteCase kDeleteCases[] = {
    {"cloud refuses", QString("s-1"), true, true, true, {"delete s-1"}, SessionRecordStore::Deleted::keptForTheAccount},
    {"cloud deletes", QString("s-1"), true, true, false, {"delete s-1"}, SessionRecordStore::Deleted::both},
    {"no session id", std::nullopt, true, true, false, {}, SessionRecordStore::Deleted::both},
    {"signed in without token", QString("s-1"), true, false, false, {}, SessionRecordStore::Deleted::keptForTheAccount},
    {"guest", QString("s-1"), false, false, false, {"delete s-1"}, SessionRecordStore::Deleted::both},
    {"never synced, signed in without token", std::nullopt, true, false, false, {}, SessionRecordStore::Deleted::both},
};

// Swaps the outside services for lambdas that note each request in calls, so a test can compare
// what went out, and in which order, with a plain list of strings.
class DetailsTest : public HistoryFixture {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the services assigned below are the ones in force when a test
    // starts.
    HistoryFixture::SetUp();
    auto& s = historyServices();
    // The flag is read when the call comes in, not here, so a test can switch between refusal and
    // success after SetUp.
    s.deleteSynced = [this](QString id) {
      calls << "delete " + id;
      return cloudDeleteFails ? refused("Request failed (500)") : done();
    };
    s.renameSynced = [this](QString id, QString title) {
      calls << "rename " + id + " " + title;
      return done();
    };
    // Counts the read before running whatever cloudRead holds at that moment. Tests replace
    // cloudRead between reads to change the account's answer.
    s.readEvaluationResult = [this](QString, QString) {
      ++cloudReads;
      return cloudRead();
    };
    s.syncSessionOnFinish = [this](Session session, bool upload) {
      // The upload flag prints as 1 or 0 and a missing id as a dash, so an upload of session s-1
      // reads "sync s-1 1".
      calls << QString("sync %1 %2").arg(session.id.value_or("-")).arg(upload);
      return done();
    };
    s.submitFeedback = [this](QString, QString message) {
      // The message goes into its own field, which leaves calls short enough to compare the order
      // of sync and feedback.
      calls << "feedback";
      sentMessage = message;
      return feedbackFails ? coreFails("boom") : done();
    };
    // Short enough for a read that does not answer to run out within a test's wait.
    s.evaluationReadTimeoutMs = 300;
    host.show();
  }

  // Takes the session by value, so the page works on its own copy and a later change to the stored
  // record does not show in it. The push task is spawned rather than awaited; the wait for the
  // route to be current tells when the page is up. EXPECT is used because ASSERT needs a function
  // that returns void.
  SessionDetailsPage* open(Session s) {
    auto* page = new SessionDetailsPage(std::move(s));
    auto* route = new Route(Route::Kind::page, page);
    engine::spawn(drop(Navigator::of(&host)->push(route)));
    EXPECT_TRUE(waitUntil([&] { return route->isCurrent(); }));
    return page;
  }
  // Compares addresses without touching the page, so it can be asked about a page that a delete
  // has already taken down.
  bool onStack(SessionDetailsPage* page) {
    for (Route* r : Navigator::of(&host)->routes())
      if (r->content() == page) return true;
    return false;
  }
  // Pass std::nullopt for a session that was never synced; leaving the argument out gives "s-1".
  Session withId(const QString& title, std::optional<QString> id = QString("s-1")) {
    Session s = make(title);
    s.id = id;
    return s;
  }
  // Also empties calls, so each case's list starts fresh. It must run before the action under
  // test, because the services read these fields when they are called.
  void answerDeleteAs(const DeleteCase& c) {
    calls.clear();
    uid = c.signedIn ? std::optional<QString>("u-1") : std::nullopt;
    token = c.hasToken ? std::optional<QString>("tok") : std::nullopt;
    cloudDeleteFails = c.cloudFails;
  }
  // Returns an empty string when there is no bar, so callers can compare titles without a null
  // check.
  QString barTitle() {
    InfoBar* bar = currentInfoBar(&host);
    return bar ? bar->props().title : QString();
  }
  // A QPointer turns null when its object is destroyed. The wait allows for a deletion that
  // happens later in the event loop rather than at the call.
  template <typename W>
  bool destroyed(const QPointer<W>& w) {
    return waitUntil([&] { return w.isNull(); });
  }

  QStringList calls;
  bool cloudDeleteFails = false;
  bool feedbackFails = false;
  int cloudReads = 0;
  // By default the account answers that it has no review.
  std::function<QCoro::Task<QVariant>()> cloudRead = [] { return gives(QVariant()); };
  QString sentMessage;
};

TEST_F(DetailsTest, DeleteRemovesTheRecordOnlyWhenTheCloudCopyIsGoneToo) {
  for (const DeleteCase& c : kDeleteCases) {
    SCOPED_TRACE(c.name);
    answerDeleteAs(c);
    // Any outcome other than both leaves the local record in place, and the page with it.
    const bool kept = c.outcome != SessionRecordStore::Deleted::both;
    Session s = store(withId("Loop", c.id));
    SessionDetailsPage* page = open(s);
    engine::spawn(page->confirmDelete());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(press(dialog(), "Delete"));
    // The two outcomes end differently: a kept record shows the error bar over the page, a removed
    // one takes the page off the stack. Waiting for the matching sign keeps the checks below from
    // running before the delete is through.
    ASSERT_TRUE(waitUntil([&] { return kept ? barTitle() == "Couldn't delete" : !onStack(page); }));
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(stored(s.isarId).has_value(), kept);
    EXPECT_EQ(onStack(page), kept);
    // A kept record leaves its page open, so it is popped here; the other cases have closed it
    // themselves. Both paths must end with an empty stack before the next case opens its page.
    if (kept) Navigator::of(&host)->top()->pop();
    ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  }
  // Cancel deletes nothing.
  calls.clear();
  Session s = store(withId("Keep"));
  SessionDetailsPage* page = open(s);
  engine::spawn(page->confirmDelete());
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_TRUE(press(dialog(), "Cancel"));
  // There is no sign to wait for when nothing should happen, so the loop runs for a while to give
  // a wrong delete time to show.
  spin(300);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(stored(s.isarId));
}

TEST_F(DetailsTest, RenameWritesOnlyTheTitleIntoTheRecordAsStoredNow) {
  // The page was opened with its own copy of the session, so the two checks after the rename tell
  // apart a write of that stale copy from a write of the title alone.
  uid = "u-1";
  Session s = store(withId("Old title"));
  SessionDetailsPage* page = open(s);
  // Meanwhile the review is cached into the stored record; the page's copy does not have it.
  Session cached = *stored(s.isarId);
  cached.evaluationJson = review(64);
  store(cached);
  // The title is trimmed before it is used: the record, the editor and the account all get "New
  // title" without the spaces.
  runTask(page->renameSession("  New title  "));
  EXPECT_EQ(stored(s.isarId)->title, "New title");
  EXPECT_EQ(stored(s.isarId)->evaluationJson, review(64));
  EXPECT_EQ(page->titleEditor()->shownText(), "New title");
  EXPECT_EQ(calls, QStringList{"rename s-1 New title"});

  // Blank or unchanged text does nothing.
  calls.clear();
  // Three spaces trim down to nothing, and "New title" equals the current title, so neither leads
  // to a write or a call.
  runTask(page->renameSession("   "));
  runTask(page->renameSession("New title"));
  EXPECT_TRUE(calls.isEmpty());

  // The editor stops at 30 characters; Esc restores the title without a rename.
  EditableSessionTitle* title = page->titleEditor();
  title->beginEdit();
  // One key more than the limit: the 31st must be dropped, leaving 30.
  QTest::keyClicks(title->field(), QString(31, 'x'));
  EXPECT_EQ(title->field()->text().size(), 30);
  QTest::keyClick(title->field(), Qt::Key_Escape);
  EXPECT_FALSE(title->editing());
  // Leaves time for a rename that Esc should not have started, before calls is checked.
  spin(100);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(title->shownText(), "New title");
  // Enter commits; a session without id changes only the local record.
  Session local = store(withId("Local", std::nullopt));
  SessionDetailsPage* second = open(local);
  second->titleEditor()->beginEdit();
  // The record ends up as "Renamed" and not "LocalRenamed", so typing right after beginEdit
  // replaces the old title.
  QTest::keyClicks(second->titleEditor()->field(), "Renamed");
  QTest::keyClick(second->titleEditor()->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return stored(local.isarId)->title == "Renamed"; }));
  EXPECT_TRUE(calls.isEmpty());
}

// The storage rules of the details page, without the page: what a rename, a delete and a review
// lookup read, write and delete, locally and in the account.
TEST_F(DetailsTest, StoreDeletesTheRecordOnlyOnceTheAccountsCopyIsGone) {
  for (const DeleteCase& c : kDeleteCases) {
    SCOPED_TRACE(c.name);
    answerDeleteAs(c);
    const Session s = store(withId("Loop", c.id));
    // Runs the same table as the page's delete test directly on the store, and checks the returned
    // outcome that the page goes by.
    EXPECT_EQ(runTask(SessionRecordStore(s.isarId, s.id).remove()), c.outcome);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(stored(s.isarId).has_value(), c.outcome != SessionRecordStore::Deleted::both);
  }
}

TEST_F(DetailsTest, StoreRenamesOnlyTheTitleOfTheRecordAsStoredNow) {
  const Session s = store(withId("Old title", QString("s-1")));
  // Written since the page read the record: a rename keeps it.
  Session later = *stored(s.isarId);
  later.evaluationJson = review(64);
  later.companyName = QStringLiteral("Northwind");
  store(later);
  runTask(SessionRecordStore(s.isarId, s.id).rename("New title"));
  const std::optional<Session> now = stored(s.isarId);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->title, "New title");
  EXPECT_EQ(now->evaluationJson, review(64));
  EXPECT_EQ(now->companyName, "Northwind");
  EXPECT_EQ(calls, QStringList{"rename s-1 New title"});

  // A record deleted meanwhile is not written back; the account's copy is still renamed.
  calls.clear();
  const Session gone = store(withId("Gone", QString("s-2")));
  // Removes the local record alone, past the store, while gone still carries its id.
  runTask(sessions(currentDatabase()).remove(gone.isarId));
  runTask(SessionRecordStore(gone.isarId, gone.id).rename("Renamed"));
  // A rename that wrote its own copy would bring the deleted record back here.
  EXPECT_FALSE(stored(gone.isarId));
  EXPECT_EQ(calls, QStringList{"rename s-2 Renamed"});

  // A session never synced changes only its record.
  calls.clear();
  const Session local = store(withId("Local", std::nullopt));
  runTask(SessionRecordStore(local.isarId, local.id).rename("Renamed"));
  EXPECT_EQ(stored(local.isarId)->title, "Renamed");
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(DetailsTest, StoreReadsTheReviewFromTheRecordThenTheAccountAndKeepsWhatItCanRead) {
  const QString good = review(73, "strong");
  // A readable review in the record ends the lookup. Unreadable text such as "{broken" falls
  // through to the account, and a readable answer from there replaces it. From the account,
  // unreadable text counts as absent, but a value that is not text, or a failed read, counts as
  // unavailable.
  struct Case {
    const char* name;
    std::optional<QString> recordJson;
    bool signedIn;
    bool recordGone;  // deleted before the account answers
    // The first two cases give a read that fails. Were the account asked by mistake, they would
    // end as unavailable with one read instead of found or absent with none.
    std::function<QCoro::Task<QVariant>()> cloud;
    ReviewLookup lookup;
    bool askedAccount;
    // Whether the account's review was written into the record, which storedJson reports back.
    bool stored;
  } cases[] = {
      {"the record's own", good, true, false, [] { return readFails(); }, ReviewLookup::found, false, false},
      {"signed out", std::nullopt, false, false, [] { return readFails(); }, ReviewLookup::absent, false, false},
      {"the account's", QString("{broken"), true, false, [good] { return gives(good); }, ReviewLookup::found, true,
       true},
      {"the account's, record gone", std::nullopt, true, true, [good] { return gives(good); }, ReviewLookup::found,
       true, false},
      {"the account's is unreadable", std::nullopt, true, false, [] { return gives(QStringLiteral("{broken")); },
       ReviewLookup::absent, true, false},
      {"the account has none", std::nullopt, true, false, [] { return gives(QVariant()); }, ReviewLookup::absent, true,
       false},
      {"the account's is not text", std::nullopt, true, false, [] { return gives(42); }, ReviewLookup::unavailable,
       true, false},
      {"the read fails", std::nullopt, true, false, [] { return readFails(); }, ReviewLookup::unavailable, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloudReads = 0;
    uid = c.signedIn ? std::optional<QString>("u-1") : std::nullopt;
    cloudRead = c.cloud;
    Session s = make(c.name);
    // An id for each case keeps its record apart from those the earlier cases left in the
    // database.
    s.id = QString("id-") + c.name;
    s.evaluationJson = c.recordJson;
    s = store(s);
    // Deleted after storing, so the store below holds the id of a record that is gone. The review
    // is still found, but there is nothing to write it into.
    if (c.recordGone) runTask(sessions(currentDatabase()).remove(s.isarId));
    // The review text is handed in by the caller, as the page does with its own copy.
    const SessionRecordStore::Review r = runTask(SessionRecordStore(s.isarId, s.id).lookUpReview(c.recordJson));
    EXPECT_EQ(r.lookup, c.lookup);
    EXPECT_EQ(r.report.has_value(), c.lookup == ReviewLookup::found);
    EXPECT_EQ(r.askedAccount, c.askedAccount);
    EXPECT_EQ(cloudReads, c.askedAccount ? 1 : 0);
    EXPECT_EQ(r.storedJson.has_value(), c.stored);
    if (c.stored) {
      EXPECT_EQ(*r.storedJson, good);
      EXPECT_EQ(stored(s.isarId)->evaluationJson, good);
    }
    if (c.recordGone) {
      // Finding a review must not create the deleted record again.
      EXPECT_FALSE(stored(s.isarId));
    }
  }
}

TEST_F(DetailsTest, StoreWritesAReviewIntoTheRecordOfItsSessionOnly) {
  const Session s = store(withId("Reviewed", QString("s-1")));
  const Session other = store(withId("Other", QString("s-2")));
  // The result tells whether a record was written: true here, false in the cases without a session
  // id or a matching record below.
  EXPECT_TRUE(runTask(SessionRecordStore(s.isarId, s.id).storeReview(review(80))));
  EXPECT_EQ(stored(s.isarId)->evaluationJson, review(80));
  EXPECT_EQ(stored(s.isarId)->title, "Reviewed");
  EXPECT_FALSE(stored(other.isarId)->evaluationJson);

  // Without a session id, or with no record of it, nothing is written.
  const Session local = store(withId("Local", std::nullopt));
  // The record exists and its local id is given, yet the missing session id alone stops the write.
  EXPECT_FALSE(runTask(SessionRecordStore(local.isarId, std::nullopt).storeReview(review(80))));
  EXPECT_FALSE(stored(local.isarId)->evaluationJson);
  EXPECT_FALSE(runTask(SessionRecordStore(objectdb::kNewId, QString("s-9")).storeReview(review(80))));
}

// Opening the editor on a stored title longer than the typing limit and leaving it in every way
// keeps the whole title; only typing is held to 30 characters.
TEST_F(DetailsTest, ALongStoredTitleSurvivesTheEditorHowEverItIsLeft) {
  // The text has 37 characters, so 8 more are added to reach 45, well past the typing limit of 30.
  const QString longTitle = QString("Senior platform engineer, second loop").leftJustified(45, 'x');
  ASSERT_EQ(longTitle.size(), 45);
  struct Case {
    const char* leave;
    std::function<void(SessionDetailsPage*)> act;
    // False where the editor must stay open, so that a user who switches windows comes back to an
    // unfinished edit.
    bool endsEditing;
  };
  const std::vector<Case> cases{
      {"Enter", [](SessionDetailsPage* p) { QTest::keyClick(p->titleEditor()->field(), Qt::Key_Return); }, true},
      {"a click elsewhere on the page",
       [](SessionDetailsPage* p) {
         // The middle of the shown pane lies outside the title, so this is a click beside the
         // editor.
         QWidget* pane = p->shownPane();
         QTest::mouseClick(pane, Qt::LeftButton, {}, pane->rect().center());
       },
       true},
      {"switching windows",
       [](SessionDetailsPage* p) {
         // The reason Qt gives when the whole window loses activation. Sending the event directly
         // avoids depending on a real window switch, which a test run may not be able to bring
         // about.
         QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
         QCoreApplication::sendEvent(p->titleEditor()->field(), &out);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leave);
    calls.clear();
    Session s = store(withId(longTitle));
    SessionDetailsPage* page = open(s);
    EditableSessionTitle* title = page->titleEditor();
    title->beginEdit();
    // The whole title is loaded into the field; a field that cut it to 30 characters would lose
    // the rest on the next commit.
    EXPECT_EQ(title->field()->text(), longTitle);
    c.act(page);
    // Gives a mistaken rename time to reach the record or the account before both are checked.
    spin(100);
    EXPECT_EQ(title->editing(), !c.endsEditing);
    EXPECT_EQ(stored(s.isarId)->title, longTitle);
    EXPECT_EQ(page->session().title, longTitle);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    Navigator::of(&host)->top()->pop();
    // The next case must find an empty stack, so the page is taken off and its leaving waited for.
    ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  }

  // A tap outside commits what was typed; typing stops at 30 in a new edit.
  Session s = store(withId("Short"));
  SessionDetailsPage* page = open(s);
  EditableSessionTitle* title = page->titleEditor();
  // Only the title's text starts editing, not the empty row beside it.
  QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 4, title->height() / 2));
  EXPECT_FALSE(title->editing());
  title->beginEdit();
  QTest::keyClicks(title->field(), QString(31, 'y'));
  EXPECT_EQ(title->field()->text().size(), 30);
  QTest::mouseClick(page->shownPane(), Qt::LeftButton, {}, page->shownPane()->rect().center());
  // The commit writes asynchronously, so the record is polled. It holds 30 of the 31 typed
  // letters.
  ASSERT_TRUE(waitUntil([&] { return stored(s.isarId)->title == QString(30, 'y'); }));
  EXPECT_FALSE(title->editing());
  // Typing into a long title does not make it longer, but deleting works.
  title->setTitle(longTitle);
  title->beginEdit();
  // Moves the cursor to the end without a selection. With the title still selected, the next keys
  // would replace it instead of adding to it.
  title->field()->end(false);
  QTest::keyClicks(title->field(), "zz");
  // At 45 characters the field is already over the limit, so both keys are refused and nothing is
  // cut off.
  EXPECT_EQ(title->field()->text(), longTitle);
  QTest::keyClick(title->field(), Qt::Key_Backspace);
  // Deleting leaves 44 characters, still above 30: the limit stops a text from growing but does
  // not force a long one down.
  EXPECT_EQ(title->field()->text(), longTitle.left(44));
}

TEST_F(DetailsTest, ExportWritesTheChosenFileAndSaysWhenItCannot) {
  // The colon and the slash are there for the file name check at the end, where each becomes an
  // underscore.
  Session s = withId("Loop: final/round");
  s.transcript = Transcript{candidateLines(2)};
  s = store(s);
  SessionDetailsPage* page = open(s);
  struct Case {
    SessionExportFormat format;
    // An empty answer stands for a file dialog that was cancelled.
    std::optional<QString> answer;
    QString written;  // the file that must exist afterwards, or empty
    // The title of the bar expected afterwards. It is empty for a cancelled dialog, which is
    // neither a success nor a failure.
    QString bar;
  } cases[] = {
      {SessionExportFormat::text, dir.filePath("out.txt"), dir.filePath("out.txt"), "Exported"},
      {SessionExportFormat::pdf, dir.filePath("doc.pdf"), dir.filePath("doc.pdf"), "Exported"},
      {SessionExportFormat::text, std::nullopt, "", ""},
      {SessionExportFormat::text, QString("/proc/no-such-dir/out.txt"), "", "Couldn't export"},
  };
  for (const Case& c : cases) {
    // Hides the bar of the case before, which the cancelled case would otherwise take for its own.
    if (InfoBar* bar = currentInfoBar(&host)) bar->hide();
    logLines().clear();
    // Queued before the export starts, because exportSession asks for the file while it runs.
    queueFileDialogAnswer(c.answer);
    const int before = fileDialogRequests();
    runTask(page->exportSession(c.format));
    // Each export asks for a file exactly once, whether it then succeeds, fails or is cancelled.
    EXPECT_EQ(fileDialogRequests(), before + 1);
    InfoBar* bar = currentInfoBar(&host);
    // A bar that was hidden may still be found, so it counts only while it is visible.
    EXPECT_EQ(bar && bar->isVisible() ? bar->props().title : QString(), c.bar);
    if (!c.written.isEmpty()) {
      QFile f(c.written);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.written.toStdString();
      const QByteArray bytes = f.readAll();
      // A PDF is recognised by the marker at its start. In the text file the last candidate line
      // is looked for, which shows that the transcript was written through to its end.
      if (c.format == SessionExportFormat::pdf) {
        EXPECT_TRUE(bytes.startsWith("%PDF"));
      } else
        EXPECT_TRUE(bytes.contains("Answer 1"));
    }
    // Only the failed write leaves a line in the log; a cancelled dialog does not.
    EXPECT_EQ(logsWith("Session export failed: ").size(), c.bar == "Couldn't export" ? 1 : 0);
  }
  EXPECT_EQ(safeExportFileName(s), "Loop_ final_round");
}

TEST_F(DetailsTest, MetaLineAndCopy) {
  Session s = withId("Loop");
  s.startTime = at(2026, 5, 4, 9, 47, 55);
  // With no end time the line still gives a length: 12m 5s after 9:47:55 comes to 10:00:00.
  s.endTime.reset();
  s.transcript = Transcript{candidateLines(24)};
  SessionDetailsPage* page = open(store(s));
  // The 24 pairs of question and answer count as 48 messages.
  EXPECT_EQ(page->metaLine(), "May 4, 2026 · 9:47 AM   |   12m 5s   |   48 messages");

  page->showExportMenu();
  // The cast gives null when something other than the menu is on top, which the next check reports
  // before the pointer is used.
  auto* flyout = dynamic_cast<MenuFlyoutRoute*>(Navigator::of(&host)->top());
  ASSERT_NE(flyout, nullptr);
  ASSERT_NE(flyout->row("Copy transcript"), nullptr);
  EXPECT_TRUE(flyout->row("Copy transcript")->isEnabled());
  QTest::mouseClick(flyout->row("Copy transcript"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return barTitle() == "Copied"; }));
  // Each entry is the speaker in capitals with a colon, then the text, then a blank line.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("INTERVIEWER:\nQuestion 0\n\nCANDIDATE:\nAnswer 0\n\n"));

  Session empty = withId("Empty");
  SessionDetailsPage* bare = open(store(empty));
  EXPECT_EQ(bare->metaLine(), "May 1, 2026 · 9:00 AM   |   30m 0s   |   0 messages");
  bare->showExportMenu();
  auto* second = dynamic_cast<MenuFlyoutRoute*>(Navigator::of(&host)->top());
  ASSERT_NE(second, nullptr);
  // With no messages the row stays in the menu but cannot be chosen.
  EXPECT_FALSE(second->row("Copy transcript")->isEnabled());
  // The last entry ends with a blank line too, as there is no special case for the end.
  EXPECT_EQ(transcriptPlainText({line(Speaker::interviewer, "Hi"), line(Speaker::candidate, "Hello")}),
            "INTERVIEWER:\nHi\n\nCANDIDATE:\nHello\n\n");
}

TEST_F(DetailsTest, ReviewLookupReadsLocalThenCloudAndCachesWhatItFinds) {
  const QString good = review(73, "strong");
  struct Case {
    const char* name;
    std::optional<QString> local;
    bool signedIn;
    std::function<QCoro::Task<QVariant>()> cloud;
    ReviewLookup result;
    // How often the account may be asked: not at all when the record's own review can be read or
    // nobody is signed in.
    int reads;
    // True when the account could not give a usable answer, which the page keeps apart from an
    // answer that there is no review.
    bool unavailable;
  } cases[] = {
      {"local readable", good, true, [] { return readFails(); }, ReviewLookup::found, 0, false},
      {"signed out", std::nullopt, false, [] { return readFails(); }, ReviewLookup::absent, 0, false},
      {"cloud readable", QString("{broken"), true, [good] { return gives(good); }, ReviewLookup::found, 1, false},
      {"cloud has none", std::nullopt, true, [] { return gives(QVariant()); }, ReviewLookup::absent, 1, false},
      {"cloud value not text", std::nullopt, true, [] { return gives(42); }, ReviewLookup::unavailable, 1, true},
      {"read throws", std::nullopt, true, [] { return readFails(); }, ReviewLookup::unavailable, 1, true},
      {"read never answers", std::nullopt, true, [] { return neverAnswers(); }, ReviewLookup::unavailable, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uid = c.signedIn ? std::optional<QString>("u-1") : std::nullopt;
    // Set before the page is made, because the lookup is already under way once the constructor
    // returns.
    cloudRead = c.cloud;
    cloudReads = 0;
    Session s = withId(c.name, QString("id-") + c.name);
    s.evaluationJson = c.local;
    s = store(s);
    // The page is not pushed onto a navigator, which shows that the lookup does not depend on the
    // page being open.
    auto* page = new SessionDetailsPage(s);
    auto lookup = page->pendingLookup();
    // In the case that does not answer, this wait lasts until the 300 ms limit has passed.
    ASSERT_TRUE(waitUntil([&] { return lookup->done(); }));
    EXPECT_EQ(*lookup->value(), c.result);
    EXPECT_EQ(cloudReads, c.reads);
    EXPECT_EQ(page->lookupUnavailable(), c.unavailable);
    EXPECT_EQ(page->review().has_value(), c.result == ReviewLookup::found);
    if (c.reads && c.result == ReviewLookup::found) {
      // Written into the stored record, so the list counts it as reviewed.
      EXPECT_EQ(stored(s.isarId)->evaluationJson, good);
      // The page's own copy has to be updated as well as the record, or the two would disagree
      // about the review.
      EXPECT_EQ(page->session().evaluationJson, good);
    }
    // One line for each unavailable lookup and none for a plain absent one. The log is cleared
    // afterwards so that the next case counts from zero.
    EXPECT_EQ(logsWith("Evaluation read failed: ").size(), c.unavailable ? 1 : 0);
    logLines().clear();
    // No route owns this page, so the test deletes it itself.
    delete page;
  }
}

QCoro::Task<QVariant> answersAfter(int ms, QVariant v) {
  co_await engine::delay(ms);
  co_return v;
}

// Writes through plain pointers, so the variables of the caller must live until this coroutine has
// ended. Just the time-out is caught; another exception would pass on to whoever runs the task.
QCoro::Task<void> timed(QCoro::Task<QVariant> read, int ms, QVariant* out, bool* timedOut) {
  try {
    auto limited = engine::withTimeout(std::move(read), ms);
    *out = co_await std::move(limited);
  } catch (const engine::TimeoutError&) {
    *timedOut = true;
  }
}

// The cloud read's time limit: an answer within it is the result, and the limit passing later
// touches nothing; a read that never answers ends with the time-out.
TEST(ReadTimeLimit, AnswersInTimeAndTheLimitPassingAfterwardsIsHarmless) {
  QVariant got;
  bool timedOut = false;
  // The answer comes after 30 ms, well inside the limit of 400.
  engine::spawn(timed(answersAfter(30, QStringLiteral("review")), 400, &got, &timedOut), "timed read");
  ASSERT_TRUE(waitUntil([&] { return got.isValid(); }, 5000));
  EXPECT_EQ(got.toString(), "review");
  spin(800);  // the limit passes after the answer
  EXPECT_FALSE(timedOut);

  QVariant never;
  // Here the limit of 200 ms passes long before the answer. The flag was still false after the
  // first read, so it can turn true only through this one.
  engine::spawn(timed(answersAfter(60000, 1), 200, &never, &timedOut), "timed read");
  EXPECT_TRUE(waitUntil([&] { return timedOut; }, 5000));
  // The time-out is thrown out of the co_await, before the assignment, so the output stays
  // untouched.
  EXPECT_FALSE(never.isValid());
}

TEST_F(DetailsTest, ReviewDialogChecksAgainOffersAndRunsTheReview) {
  uid = "u-1";
  token = "tok";
  // Set before the page opens, so its first lookup fails and the dialog starts with the failed
  // check rather than the offer.
  cloudRead = [] { return readFails(); };
  Session s = withId("Loop");
  // Eight candidate turns are just enough for the offer that the second check has to lead to.
  s.transcript = Transcript{candidateLines(8)};
  s = store(s);
  SessionDetailsPage* page = open(s);
  engine::spawn(page->openReview());
  ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>() != nullptr; }));
  EXPECT_EQ(topCard<EvaluationDialog>()->mode(), EvaluationDialog::Mode::lookupFailed);
  EXPECT_EQ(topCard<EvaluationDialog>()->props().title, "Couldn't check for a review");

  // A check that finds nothing turns the dialog into the offer.
  cloudRead = [] { return gives(QVariant()); };
  EXPECT_TRUE(press(topCard<EvaluationDialog>(), "Check again"));
  // The same dialog changes its mode in place; it is not closed and opened again.
  ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>()->mode() == EvaluationDialog::Mode::offer; }));
  EXPECT_EQ(topCard<EvaluationDialog>()->props().title, "How did this one go?");

  // A backend refusal is shown exactly, and the button offers another try.
  historyServices().requestEvaluation = [](QByteArray, QString, QString) {
    return evaluationRefused("Daily review limit reached.");
  };
  EXPECT_TRUE(press(topCard<EvaluationDialog>(), "Review this session"));
  ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>()->error().has_value(); }));
  EXPECT_EQ(*topCard<EvaluationDialog>()->error(), "Daily review limit reached.");
  // The message is checked in two places: the value the dialog holds, and the text of the widget
  // that shows it.
  DialogError* error = nullptr;
  for (QWidget* w : topCard<EvaluationDialog>()->findChildren<QWidget*>())
    if (auto* e = dynamic_cast<DialogError*>(w)) error = e;
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message(), "Daily review limit reached.");

  // A success the report reader cannot parse is still cached and closes the dialog on the Review tab.
  historyServices().requestEvaluation = [](QByteArray, QString, QString) { return answers("not a report"); };
  // After a failure the button reads "Try again" instead of "Review this session".
  EXPECT_TRUE(press(topCard<EvaluationDialog>(), "Try again"));
  ASSERT_TRUE(waitUntil([&] { return page->selectedTab() == SessionDetailTab::review; }));
  EXPECT_EQ(stored(s.isarId)->evaluationJson, "not a report");
  // The text is in the record but cannot be read as a report, so the page has no review even
  // though its Review tab is shown.
  EXPECT_FALSE(page->review().has_value());
  EXPECT_EQ(page->shownPane(), page->pane(SessionDetailTab::review));
}

TEST_F(DetailsTest, ReviewDialogModesFollowTheSession) {
  // A check that finds the review closes the dialog onto the Review tab.
  uid = "u-1";
  cloudRead = [] { return readFails(); };
  Session s = withId("Found later");
  SessionDetailsPage* page = open(store(s));
  engine::spawn(page->openReview());
  ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>() != nullptr; }));
  const QString good = review(80);
  // Changed once the dialog is up, so the first lookup fails and the check from the button
  // succeeds.
  cloudRead = [good] { return gives(good); };
  EXPECT_TRUE(press(topCard<EvaluationDialog>(), "Check again"));
  ASSERT_TRUE(waitUntil([&] { return page->selectedTab() == SessionDetailTab::review; }));
  // Waits until the dialog is gone while the page is still there, so that the pop below takes the
  // page and not the dialog.
  ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() && !dialog(); }));
  Navigator::of(&host)->top()->pop();

  // 7 candidate turns are too few; 8 make an offer whose run needs a token.
  uid.reset();
  token.reset();
  for (int turns : {7, 8}) {
    Session t = withId("Turns");
    t.transcript = Transcript{candidateLines(turns)};
    SessionDetailsPage* p = open(store(t));
    engine::spawn(p->openReview());
    ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>() != nullptr; }));
    EvaluationDialog* d = topCard<EvaluationDialog>();
    if (turns == 7) {
      EXPECT_EQ(d->mode(), EvaluationDialog::Mode::tooLittle);
      EXPECT_EQ(d->props().title, "Not enough to review");
      // With too few turns there is no button at all, so a review cannot be started from this
      // dialog.
      EXPECT_TRUE(d->props().actions.empty());
    } else {
      EXPECT_EQ(d->mode(), EvaluationDialog::Mode::offer);
      EXPECT_TRUE(press(d, "Review this session"));
      // The offer is made without a sign-in. The missing token shows up as an error only when the
      // review is started.
      ASSERT_TRUE(waitUntil([&] { return d->error().has_value(); }));
      EXPECT_EQ(*d->error(), "Sign in to have this session reviewed.");
    }
    dialog()->pop();
    ASSERT_TRUE(waitUntil([&] { return !dialog(); }));
    // Closing the dialog without a review leaves the page on the transcript.
    EXPECT_EQ(p->selectedTab(), SessionDetailTab::transcript);
    Navigator::of(&host)->top()->pop();
    ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  }
}

TEST_F(DetailsTest, ReportMessageNamesTheSessionAndItsDescription) {
  Session s = withId("Loop");
  struct Case {
    // A missing uid or id is written as the word null in the path, and a missing title as
    // "Untitled Session", so the message keeps its shape.
    std::optional<QString> title, id, uid;
    // A description is added after a blank line; an empty one adds nothing, not even the blank
    // line.
    QString description, expected;
  } cases[] = {
      {"Loop", "s-1", "u-1", "", "Session report\nFirestore path: Users/u-1/Sessions/s-1\ntitle: Loop"},
      {std::nullopt, std::nullopt, std::nullopt, "",
       "Session report\nFirestore path: Users/null/Sessions/null\ntitle: Untitled Session"},
      {"Loop", "s-1", "u-1", "Wrong answer",
       "Session report\nFirestore path: Users/u-1/Sessions/s-1\ntitle: Loop\n\nWrong answer"},
  };
  for (const Case& c : cases) {
    s.title = c.title;
    s.id = c.id;
    EXPECT_EQ(sessionReportMessage(s, c.uid, c.description), c.expected);
  }
}

TEST_F(DetailsTest, ReportUploadsFirstOnlyWhenSyncIsOffAndShowsFailures) {
  uid = "u-1";
  for (bool syncOn : {false, true}) {
    SCOPED_TRACE(syncOn);
    AppSettings settings;
    settings.syncEnabled = syncOn;
    // Stored before the dialog opens, since the dialog loads the setting as it starts.
    runTask(appSettings(db).put(settings));
    calls.clear();
    token = "tok";
    auto* page = open(store(withId("Loop")));
    engine::spawn(page->showReportDialog());
    // The dialog knows the sync setting only once it has loaded, so nothing is checked or pressed
    // before that.
    ASSERT_TRUE(waitUntil([&] { return topCard<ReportDialog>() && !topCard<ReportDialog>()->loading(); }));
    ReportDialog* d = topCard<ReportDialog>();
    EXPECT_EQ(d->syncEnabled(), syncOn);
    d->description().setText("  It froze  ");
    EXPECT_TRUE(press(d, "Send report"));
    ASSERT_TRUE(waitUntil([&] { return barTitle() == "Reported"; }));
    // With sync off the account may lack the session, so it is uploaded before the report that
    // points to it. Comparing the whole list also checks that order.
    const QStringList expected = syncOn ? QStringList{"feedback"} : QStringList{"sync s-1 1", "feedback"};
    EXPECT_EQ(calls, expected);
    // The spaces around the typed description are gone.
    EXPECT_TRUE(sentMessage.endsWith("title: Loop\n\nIt froze"));
    Navigator::of(&host)->top()->pop();
    ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  }

  // Without a token nothing is sent; a core failure is shown in its text form and the dialog stays.
  calls.clear();
  token.reset();
  auto* page = open(store(withId("Loop")));
  engine::spawn(page->showReportDialog());
  ASSERT_TRUE(waitUntil([&] { return topCard<ReportDialog>() && !topCard<ReportDialog>()->loading(); }));
  ReportDialog* d = topCard<ReportDialog>();
  EXPECT_TRUE(press(d, "Send report"));
  ASSERT_TRUE(waitUntil([&] { return d->error().has_value(); }));
  EXPECT_EQ(*d->error(), "Not signed in. Try again in a moment.");
  EXPECT_TRUE(calls.isEmpty());
  token = "tok";
  feedbackFails = true;
  EXPECT_TRUE(press(d, "Send report"));
  // Waits for the beginning of the new message, because the error from the first attempt may still
  // be in place when the button is pressed.
  ASSERT_TRUE(waitUntil([&] { return d->error() && d->error()->startsWith("Couldn't send report: "); }));
  EXPECT_EQ(*d->error(), "Couldn't send report: CoreException(boom)");
  EXPECT_TRUE(dialog() != nullptr);
}

TEST_F(DetailsTest, ADialogClosedWhileItsRequestIsOutLeavesTheLateAnswerToThePage) {
  uid = "u-1";
  token = "tok";
  enum class Kind { report, review };
  struct Case {
    const char* name;
    Kind kind;
    bool fails;
  } cases[] = {
      {"report sent", Kind::report, false},
      {"report refused", Kind::report, true},
      {"review done", Kind::review, false},
      {"review refused", Kind::review, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New flags for each case, so a release in one case cannot let go of the answer in the next.
    auto held = std::make_shared<Held>();
    // The lambda stays in the services beyond this loop step, so it holds copies of the pointer
    // and the fails value rather than a reference to the case.
    historyServices().submitFeedback = [this, held, fails = c.fails](QString, QString) {
      calls << "feedback";
      return heldFeedback(held, fails);
    };
    historyServices().requestEvaluation = [held, fails = c.fails](QByteArray, QString, QString) {
      return heldEvaluation(held, fails);
    };
    calls.clear();
    Session s = withId("Loop");
    s.transcript = Transcript{candidateLines(8)};
    s = store(s);
    SessionDetailsPage* page = open(s);
    QPointer<QWidget> card;
    if (c.kind == Kind::report) {
      engine::spawn(page->showReportDialog());
      ASSERT_TRUE(waitUntil([&] { return topCard<ReportDialog>() && !topCard<ReportDialog>()->loading(); }));
      ReportDialog* d = topCard<ReportDialog>();
      card = d;
      EXPECT_TRUE(press(d, "Send report"));
      // The request has to be out before the dialog is closed; otherwise there would be no late
      // answer to test.
      ASSERT_TRUE(waitUntil([&] { return calls.contains("feedback"); }));
    } else {
      engine::spawn(page->openReview());
      ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>() != nullptr; }));
      EvaluationDialog* d = topCard<EvaluationDialog>();
      card = d;
      EXPECT_TRUE(press(d, "Review this session"));
      ASSERT_TRUE(waitUntil([&] { return d->busy(); }));
    }
    dialog()->pop();
    // The card must be gone before the answer is released, which makes sure that the answer finds
    // no dialog.
    ASSERT_TRUE(destroyed(card));

    held->released = true;
    ASSERT_TRUE(waitUntil([&] { return held->answered; }));
    // A finished review is the one outcome that leaves something behind: the page writes it into
    // the record although the dialog was closed.
    if (c.kind == Kind::review && !c.fails) {
      EXPECT_TRUE(waitUntil([&] { return stored(s.isarId)->evaluationJson == "not a report"; }))
          << "the page still keeps the review";
    }
    // Gives the other outcomes time to do something wrong, such as opening a dialog, showing the
    // bar or switching the tab.
    spin(50);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_NE(barTitle(), "Reported");
    EXPECT_EQ(page->selectedTab(), SessionDetailTab::transcript);
    Navigator::of(&host)->top()->pop();
    ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  }
}

TEST_F(DetailsTest, AReviewDialogThatOutlivesItsPageAnswersWithoutIt) {
  uid = "u-1";
  token = "tok";
  historyServices().requestEvaluation = [](QByteArray, QString, QString) { return answers(review(80)); };
  struct Case {
    const char* name;
    // Decides how the dialog starts: a failed lookup offers "Check again", an empty one goes
    // straight to the review offer.
    bool lookupFails;
    const char* button;
  } cases[] = {
      {"a check finds nothing and offers the review", true, "Check again"},
      {"a review run closes the dialog", false, "Review this session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloudRead = [fails = c.lookupFails] { return fails ? readFails() : gives(QVariant()); };
    Session s = withId("Loop");
    s.transcript = Transcript{candidateLines(8)};
    s = store(s);
    // Held through a QPointer, so the test can see when the page has been destroyed.
    QPointer<SessionDetailsPage> page = open(s);
    engine::spawn(page->openReview());
    ASSERT_TRUE(waitUntil([&] { return topCard<EvaluationDialog>() != nullptr; }));
    EvaluationDialog* d = topCard<EvaluationDialog>();
    // Takes the page out from under the dialog, which stays on top and is used further.
    Navigator::of(&host)->removeRoute(Route::of(page));
    ASSERT_TRUE(destroyed(page));

    // Set to zero after the page is gone, so that the page's own first lookup is not counted.
    cloudReads = 0;
    EXPECT_TRUE(press(d, c.button));
    if (c.lookupFails) {
      // The check ends in the offer with no read made, and the offer stays open until it is
      // popped. In the other case the dialog closes by itself.
      ASSERT_TRUE(waitUntil([&] { return d->mode() == EvaluationDialog::Mode::offer && !d->busy(); }));
      dialog()->pop();
    }
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(cloudReads, 0) << "nothing is asked for a page that is gone";
    // The service did return a readable review, but with the page gone it is not written into the
    // record.
    EXPECT_EQ(stored(s.isarId)->evaluationJson, std::nullopt);
  }
}

// The page in both palettes: its texts read, its corners follow the window's rounding and the
// Back button keeps clear of the window's own buttons at the top left.
TEST_F(DetailsTest, TheDetailsPageReadsInBothPalettesAndKeepsToTheWindowsShape) {
  Session s = withId("Staff engineer loop");
  s.transcript = Transcript{candidateLines(12)};
  s = store(s);
  for (const AppPalette* pal : {&AppPalette::light(), &AppPalette::dark()}) {
    const QString tone = pal == &AppPalette::light() ? "light" : "dark";
    SCOPED_TRACE(tone.toStdString());
    // Switched before the page is built, so the page takes its colours from this palette from the
    // start.
    AppColors::setActive(*pal);
    SessionDetailsPage* page = open(s);
    spin(300);
    const QImage shot = host.grab().toImage();
    testing_support::keepPicture(shot, "history/details_" + tone + ".png");
    // The count guards against a picture in which hardly any text was found and the check passed
    // for want of anything to look at.
    EXPECT_GE(testing_support::expectTextsReadable(&host, shot), 10);

    // Nothing of the page is painted outside the rounded corners.
    QImage marked(page->size(), QImage::Format_ARGB32);
    // A colour the page does not use marks each pixel that is left unpainted.
    marked.fill(QColor(255, 0, 255));
    // DrawChildren without the window background flag leaves the corners alone instead of filling
    // the whole rectangle first.
    page->render(&marked, QPoint(), QRegion(), QWidget::DrawChildren);
    const int w = page->width() - 1, h = page->height() - 1;
    for (QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(1, 1), QPoint(w - 1, h - 1)})
      EXPECT_TRUE(testing_support::pixelIs(marked, corner, QColor(255, 0, 255), 0));
    // The point 12 pixels in lies inside the rounding and must have the canvas colour, which shows
    // that the page was painted at all.
    EXPECT_TRUE(testing_support::pixelIs(marked, QPoint(12, 12), pal->canvas));

    // The window's buttons take the top left; the Back button starts below them.
    const int kButtonsBottom = window_manager::WindowButtons::kInset + window_manager::WindowButtons::kDiameter;
    // The right edge of the second button: the inset, two diameters and the gap between them.
    const int kButtonsRight = window_manager::WindowButtons::kInset + 2 * window_manager::WindowButtons::kDiameter +
                              window_manager::WindowButtons::kGap;
    QWidget* back = page->findChild<QWidget*>("back");
    ASSERT_NE(back, nullptr);
    // Mapped into the page's coordinates, because the button may sit inside other widgets.
    const QRect backAt(back->mapTo(page, QPoint(0, 0)), back->size());
    // Another 8 pixels to the right and below are kept free around the window's buttons.
    EXPECT_FALSE(backAt.intersects(QRect(0, 0, kButtonsRight + 8, kButtonsBottom + 8)))
        << backAt.x() << "," << backAt.y();

    page->showSessionMenu();
    spin(200);
    const QImage menu = host.grab().toImage();
    testing_support::keepPicture(menu, "history/details_menu_" + tone + ".png");
    // The first pop closes the menu and the second one the page, so the next palette starts with
    // an empty stack.
    Navigator::of(&host)->top()->pop();
    spin(100);
    Navigator::of(&host)->top()->pop();
    ASSERT_TRUE(waitUntil([&] { return Navigator::of(&host)->top() == nullptr; }));
  }
}

}  // namespace
