/*
 * Drives the account state through sign-in, sign-out, sign-up, email and browser flows against the
 * dev stack, and checks what listeners were told, which database is open and which proxy token is
 * held. Core replies are scripted before the action that asks for them, and tests then wait on a
 * condition, because account events run on after the call that caused them. Gates, hooks and held
 * coroutines force events to overlap, where the newest has to win. The last tests check error
 * texts and name splitting without the fixture.
 */
#include "account_fixture.h"

#include "account_readers.h"
#include "my_app.h"

#include "backend_api.h"
#include "http_server.h"
#include "model/settings_writer.h"
#include "native/ports.h"
#include "oauth.h"
#include "theme.h"

#include <engine/task.h>

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

#include <functional>

namespace {

using account_test::AccountFixture;
using account_test::exchangeFails;
using account_test::exchangeGives;
using account_test::kExchange;
using account_test::logLines;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// Holds a signed-out event at its first step until the test lets it go, and notes when it went on.
QCoro::Task<void> holdSignOut(const bool* release, bool* resumed, std::optional<QString> uid) {
  // Events of a signed-in account pass straight through, so only the sign-out is held.
  if (uid) co_return;
  while (!*release) co_await engine::delay(5);
  *resumed = true;
}

// Runs `task` to its end, failed or not, then sets *ended.
QCoro::Task<void> untilEnded(QCoro::Task<void> task, bool* ended) {
  // The failure is swallowed because the callers only need to know that the task is over; what it
  // did is checked on the services.
  try {
    co_await std::move(task);
  } catch (...) {
  }
  *ended = true;
}

// Adds the shared password, a way to wait until no event is running, and the flags of holdSignOut,
// which live here so that TearDown can release a held event.
class AuthStateTest : public AccountFixture {
 protected:
  void TearDown() override {
    // A test that failed early may leave an event held. It polls this member through a pointer, so
    // it has to be let go while the fixture still exists and the base class still spins the loop.
    releaseSignOut = true;
    AccountFixture::TearDown();
  }
  QString account(const QString& email, bool verified = true) {
    // Returns the new account's uid; the password is the one signIn() uses.
    return authModule->createAccount(email, "secret-1", verified);
  }
  // Ends with the sign-in call itself; the account event it raises, and that event's exchange, may
  // still be running.
  void signIn(const QString& email) { runTask(state->signIn(email, "secret-1")); }
  // Waits until an account event later than the `after`th has begun and every begun one has ended.
  bool settled(std::uint64_t after = 0) {
    // With `after` 3, generation 4 and three events ended it waits on; at 4 and 4 it returns true.
    // Overtaken events have to end as well, so nothing is left that could still change the state.
    return waitUntil([&] { return state->generation() > after && state->eventsEnded() == state->generation(); }, 20000);
  }
  int exchanges() { return FakeCore::get().calls(kExchange); }

  bool releaseSignOut = false;
  bool signOutResumed = false;
};

// Listeners hear of a verified account (home can show) while its exchange still waits for the
// core, and once more when the token is there, which the readers then give.
TEST_F(AuthStateTest, AVerifiedSignInIsToldBeforeItsExchangeEndsAndItsTokenAfter) {
  startState();
  const QString uid = account("ann@example.test");
  // The gate holds the reply back, so the time between sign-in and token lasts until the test
  // opens it.
  FakeCore::get().push(kExchange, {FakeCore::gate(), exchangeGives("proxy-ann")});
  const AccountReaders readers = AccountReaders::of(state.get());
  signIn("ann@example.test");
  ASSERT_TRUE(waitUntil([&] { return !notes.empty(); }));
  // Exactly one note so far: the account is told without a token, not held back for it.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].uid, uid);
  EXPECT_TRUE(notes[0].verified);
  EXPECT_EQ(notes[0].token, std::nullopt);
  EXPECT_EQ(gateOutcome(state->user().has_value(), state->emailVerified()), GateOutcome::home);
  ASSERT_TRUE(currentDatabase());
  EXPECT_TRUE(currentDatabase()->directory().endsWith("/users/" + uid)) << currentDatabase()->directory().toStdString();
  EXPECT_EQ(readers.proxyToken(), std::nullopt);
  // A session started now waits for this exchange, and reads its token when told of its end.
  const std::shared_ptr<engine::OnceEvent> exchange = readers.exchange();
  // Non-null only while an exchange runs, which is what lets a session decide whether to wait.
  ASSERT_TRUE(exchange);
  std::optional<QString> tokenAtEnd;
  exchange->then([&] { tokenAtEnd = readers.proxyToken(); });
  // The core call has to be under way before the gate opens, so that the reply really ends a
  // waiting exchange.
  ASSERT_TRUE(waitUntil([&] { return exchanges() == 1; }));

  FakeCore::get().openGate();
  ASSERT_TRUE(waitUntil([&] { return notes.size() == 2; }));
  EXPECT_EQ(notes[1].token, "proxy-ann");
  EXPECT_TRUE(exchange->isSet());
  // Read inside the callback, so the token must be stored before the event is set; in the other
  // order a waiting session would find none.
  EXPECT_EQ(tokenAtEnd, "proxy-ann");
  EXPECT_EQ(readers.exchange(), nullptr);
  EXPECT_EQ(readers.proxyToken(), "proxy-ann");
  EXPECT_EQ(readers.uid(), uid);
  // The token must not reach the log in any message captured so far.
  for (const QString& line : logLines()) EXPECT_FALSE(line.contains("proxy-ann")) << line.toStdString();

  // A refresh of the same account keeps its token while the next exchange runs.
  FakeCore::get().push(kExchange, {exchangeGives("proxy-ann-2")});
  notes.clear();
  // Taken before the refresh: the state is at rest here, so settled() without it could return
  // before the new event had begun.
  const std::uint64_t before = state->generation();
  runTask(auth->updateDisplayName("Ann A"));
  ASSERT_TRUE(settled(before));
  EXPECT_EQ(state->proxyToken(), "proxy-ann-2");
  // One note as the refresh begins, still with the old token, and one when the new token has
  // replaced it.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].token, "proxy-ann");
  EXPECT_EQ(notes[1].token, "proxy-ann-2");
}

// Two sign-ins overlap and their exchanges end in reverse order; the token has to follow the
// newest event, not the last reply.
TEST_F(AuthStateTest, AnOlderEventNeverStoresItsTokenEvenWhenItsExchangeEndsLast) {
  startState();
  account("ann@example.test");
  const QString bob = account("bob@example.test");
  // Ann's exchange answers only once Bob's has been stored.
  FakeCore::get().push(kExchange, {FakeCore::gate(), exchangeGives("proxy-ann")});
  FakeCore::get().push(kExchange, {exchangeGives("proxy-bob")});
  signIn("ann@example.test");
  // Ann's call must have taken the gated script before Bob signs in, or the two calls could take
  // each other's replies.
  ASSERT_TRUE(waitUntil([&] { return exchanges() == 1; }));
  signIn("bob@example.test");
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken() == "proxy-bob"; }));
  // Counted while Ann's reply is still awaited. A later drop proves that her reply was handled;
  // without it the checks below could pass merely because it had not arrived yet.
  const std::size_t waiting = native::bridge::Ports::openCount();
  FakeCore::get().openGate();
  // Its reply port closes once the reply has been handled.
  ASSERT_TRUE(waitUntil([&] { return native::bridge::Ports::openCount() < waiting; }));
  EXPECT_EQ(state->proxyToken(), "proxy-bob");
  EXPECT_EQ(state->uid(), bob);
  ASSERT_FALSE(notes.empty());
  // Not even a passing note may have shown Ann's token, whoever was signed in at the time.
  for (const Note& n : notes) EXPECT_NE(n.token, "proxy-ann");
  EXPECT_EQ(notes.back().uid, bob);
  EXPECT_EQ(notes.back().token, "proxy-bob");
}

// The theme follows the open database: dark for the guest, light for the account without a record,
// dark again after sign-out.
TEST_F(AuthStateTest, SigningOutOpensTheGuestDatabaseTakesItsThemeAndNotifiesOnce) {
  // The guest's stored theme is dark; the signed-in user's record is missing (light).
  ObjectDatabase guest = runTask(openObjectStoreForUser(std::nullopt));
  // Stored before the state exists, because its first signed-out event already reads the guest's
  // theme.
  runTask(updateAppSettings(guest, [](AppSettings& s) { s.themeMode = "dark"; }));
  startState();
  EXPECT_EQ(appThemeMode().value(), ThemeMode::dark);
  account("ann@example.test");
  FakeCore::get().push(kExchange, {exchangeGives("proxy-ann")});
  signIn("ann@example.test");
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken().has_value(); }));
  EXPECT_EQ(appThemeMode().value(), ThemeMode::light);
  // Clears the sign-in's notes, so that the count below is the sign-out's alone.
  notes.clear();

  runTask(state->signOut());
  ASSERT_TRUE(waitUntil([&] { return !notes.empty(); }));
  // Waits for the event to end before counting, so that a second note from the same event would be
  // seen.
  ASSERT_TRUE(settled());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_FALSE(notes[0].uid);
  EXPECT_FALSE(state->proxyToken());
  EXPECT_TRUE(currentDatabase()->directory().endsWith("/guest"));
  EXPECT_EQ(appThemeMode().value(), ThemeMode::dark);
}

// The opposite overlap: an older sign-out resumes after a newer sign-in is complete and must
// change nothing.
TEST_F(AuthStateTest, ALaggingSignOutLeavesTheNewerSignInAlone) {
  startState();
  account("ann@example.test");
  const QString bob = account("bob@example.test");
  FakeCore::get().push(kExchange, {exchangeGives("proxy-ann")});
  signIn("ann@example.test");
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken() == "proxy-ann"; }));

  // The signed-out event is held up at its first step, and a new sign-in overtakes it.
  AuthState::setCrashUserHook(std::bind_front(&holdSignOut, &releaseSignOut, &signOutResumed));
  FakeCore::get().push(kExchange, {exchangeGives("proxy-bob")});
  // Returns although the event it raised is held in the hook, which is what allows the next
  // sign-in to overtake it.
  runTask(state->signOut());
  signIn("bob@example.test");
  // Waits for the token and not for settled(): the held event has begun but not ended, so the two
  // counts cannot be equal yet.
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken() == "proxy-bob"; }));
  releaseSignOut = true;
  // Shows only that the hold is over; the settled() below waits for the rest of the lagging event,
  // where the damage would be done.
  ASSERT_TRUE(waitUntil([&] { return signOutResumed; }));
  // Gone on, the lagging event would open the guest database in Bob's place.
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->proxyToken(), "proxy-bob");
  EXPECT_EQ(state->uid(), bob);
  EXPECT_TRUE(currentDatabase()->directory().endsWith("/users/" + bob));
}

// The signed-in account's database is damaged: the event stops before the exchange and says so;
// moving it aside keeps the damaged file and the event goes on with an empty store.
TEST_F(AuthStateTest, ADamagedAccountDatabaseIsReportedAndCanBeMovedAside) {
  startState();
  const QString uid = account("ann@example.test");
  const QString dir = dataDir.path() + "/support/users/" + uid;
  // The account has never signed in, so its folder is made by hand to have the bad file in place
  // before the first opening.
  QDir().mkpath(dir);
  {
    // The bytes lack the header of an SQLite file, so opening it as a database fails. The block
    // closes the file, and so writes it out, before the sign-in.
    QFile garbage(dir + "/default.sqlite");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
  }
  // A default answers any number of exchanges, so the test does not depend on how often the event
  // is run again.
  FakeCore::get().setDefault(kExchange, {exchangeGives("proxy-ann")});
  signIn("ann@example.test");
  ASSERT_TRUE(waitUntil([&] { return state->databaseProblem().has_value(); }));
  EXPECT_EQ(state->databaseProblem()->kind, DatabaseProblem::Kind::damaged);
  EXPECT_EQ(state->databaseProblem()->uid, uid);
  ASSERT_FALSE(notes.empty()) << "the page is told";
  EXPECT_EQ(state->proxyToken(), std::nullopt);
  // Zero calls show that the event stopped at the database, not that an exchange failed.
  EXPECT_EQ(exchanges(), 0);

  // A retry opens the same file again and must leave it as it is, so the problem stays.
  runTask(state->retryDatabase());
  EXPECT_TRUE(state->databaseProblem().has_value()) << "still damaged";

  // The result is the path the whole account folder was moved to; the original path then holds a
  // new, empty database.
  const QString moved = runTask(state->startWithEmptyDatabase());
  EXPECT_TRUE(moved.startsWith(dir + ".damaged-")) << moved.toStdString();
  QFile kept(moved + "/default.sqlite");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // Byte for byte what was planted, so nothing was repaired or cut off on the way.
  EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
  EXPECT_FALSE(state->databaseProblem().has_value());
  ASSERT_TRUE(currentDatabase());
  EXPECT_TRUE(currentDatabase()->directory().endsWith("/users/" + uid));
  // The token arrives without another sign-in, because the stopped event goes on to its exchange.
  EXPECT_TRUE(waitUntil([&] { return state->proxyToken() == "proxy-ann"; }));
}

TEST_F(AuthStateTest, AFailedExchangeLeavesNoTokenAndStillNotifies) {
  startState();
  account("ann@example.test");
  FakeCore::get().push(kExchange, {exchangeFails("Invalid or expired session")});
  signIn("ann@example.test");
  // No token will come to wait for, so the end of the event is the signal.
  ASSERT_TRUE(settled());
  ASSERT_FALSE(notes.empty());
  EXPECT_FALSE(state->proxyToken());
  // The sign-in itself stands: the failure costs only the token.
  EXPECT_TRUE(state->emailVerified());
  EXPECT_TRUE(logLines().filter("Proxy session exchange failed: ").size() == 1) << logLines().join('\n').toStdString();
}

// The service learns of the verification while the client still holds the older answer; the
// recheck raises a second event inside the first.
TEST_F(AuthStateTest, AnAddressVerifiedElsewhereIsRecheckedOnceAndTheNestedEventWins) {
  startState();
  const QString uid = account("cat@example.test", false);
  // Verification happens in the browser while the first event is under way.
  AuthState::setCrashUserHook([this, uid](std::optional<QString> who) -> QCoro::Task<void> {
    // The hook also runs for other events, so the uid is compared before the service's record is
    // changed.
    if (who == uid) authModule->setEmailVerified("cat@example.test", true);
    co_return;
  });
  FakeCore::get().setDefault(kExchange, {exchangeGives("proxy-cat")});
  signIn("cat@example.test");
  // An unverified account gets no exchange, so this token can only come from the event after the
  // recheck.
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken() == "proxy-cat"; }));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(state->emailVerified());
  EXPECT_EQ(state->proxyToken(), "proxy-cat");
  ASSERT_FALSE(notes.empty());
  // The outer event read the address as unverified; it must not have spoken after the nested one.
  for (const auto& n : notes) EXPECT_TRUE(n.verified);
}

// The automatic recheck is spent on the account's first event; after that only
// refreshVerification() finds out about a change.
TEST_F(AuthStateTest, AnUnverifiedUserGetsNoTokenAndIsRecheckedOnlyOncePerAccount) {
  startState();
  account("dan@example.test", false);
  signIn("dan@example.test");
  ASSERT_TRUE(waitUntil([&] { return !notes.empty(); }));
  // The first note may come before the event is over; its recheck has to be finished before the
  // service's flag is changed below, or it would pick the change up.
  ASSERT_TRUE(settled());
  EXPECT_FALSE(state->emailVerified());
  EXPECT_FALSE(state->proxyToken());
  EXPECT_EQ(exchanges(), 0);
  // A later event of the same account does not reload it again; the explicit check still can.
  authModule->setEmailVerified("dan@example.test", true);
  const std::uint64_t before = state->generation();
  runTask(auth->updateDisplayName("Dan D"));
  ASSERT_TRUE(settled(before));
  // Still false although the service now says verified, which shows that the second event asked
  // for no reload.
  EXPECT_FALSE(state->emailVerified());
  FakeCore::get().setDefault(kExchange, {exchangeGives("proxy-dan")});
  EXPECT_TRUE(runTask(state->refreshVerification()));
  EXPECT_TRUE(state->emailVerified());
  // Checked without a wait, so refreshVerification() has to have its exchange finished when it
  // returns.
  EXPECT_EQ(state->proxyToken(), "proxy-dan");
}

// Follows one sign-up through its account, profile, display name and verification mail, then one
// that is refused.
TEST_F(AuthStateTest, SignUpWritesTheProfileAndADisposableAddressUndoesTheAccount) {
  startState();
  FakeCore::get().setDefault(kExchange, {exchangeGives("proxy-new")});
  runTask(state->signUp("eve@example.test", "secret-1", "Eve", "Stone"));
  const auto uid = authModule->uidForEmail("eve@example.test");
  ASSERT_TRUE(uid);
  const auto profile = store->documentFields({"Users", *uid});
  ASSERT_TRUE(profile);
  // Stored fields keep the service's typed form, for example {"stringValue": "Eve"}, hence the two
  // steps to each text.
  EXPECT_EQ(profile->value("uid").toObject().value("stringValue").toString(), *uid);
  EXPECT_EQ(profile->value("email").toObject().value("stringValue").toString(), "eve@example.test");
  EXPECT_EQ(profile->value("firstName").toObject().value("stringValue").toString(), "Eve");
  EXPECT_EQ(profile->value("lastName").toObject().value("stringValue").toString(), "Stone");
  // Only the kind of value is checked, since the time itself differs from run to run.
  EXPECT_TRUE(profile->value("createdAt").toObject().contains("timestampValue"));
  EXPECT_EQ(auth->currentUser()->displayName, "Eve Stone");
  ASSERT_EQ(backend->sentEmails().size(), 1);
  EXPECT_EQ(backend->sentEmails()[0].type, "verify");
  EXPECT_EQ(backend->sentEmails()[0].email, "eve@example.test");

  std::exception_ptr error;
  try {
    runTask(state->signUp("throwaway@mailinator.com", "secret-1", "T", "A"));
  } catch (...) {
    // Kept as a pointer because friendlyAuthError() takes one and finds the exception's type
    // itself.
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(friendlyAuthError(error), "Disposable email addresses are not allowed.");
  // No account may remain under the refused address, and the mail count below stays at the one
  // sent to Eve.
  EXPECT_FALSE(authModule->uidForEmail("throwaway@mailinator.com"));
  EXPECT_EQ(backend->sentEmails().size(), 1);
}

// Shows which parts of a refusal reach the user and which are replaced by the fixed text.
TEST_F(AuthStateTest, EmailRefusalsAndTheirFallbackMessage) {
  devstack::HttpServer scripted;
  ASSERT_TRUE(scripted.listen());
  QByteArray lastBody;
  devstack::HttpResponse next;
  // Captures by reference: every request is answered with whatever `next` holds at that moment,
  // and its body is kept for the checks.
  scripted.route("POST", "/v1/auth/email", [&](const devstack::HttpRequest& r) {
    lastBody = r.body;
    return next;
  });
  qputenv("VANTRELLE_BACKEND_URL", scripted.baseUrl().toUtf8());
  startState();

  struct Case {
    int status;
    QByteArray body;
    QString message;
    std::optional<QString> code;
  };
  // Error and code count only when they are strings. The HTML page and the object with code 7 both
  // give the fallback text and no code, while the 429 body passes through as "Slow down." with
  // rate_limited.
  const std::vector<Case> cases = {
      {502, "<html>Bad gateway</html>", "Could not send that email. Try again.", std::nullopt},
      {429, R"({"error":"Slow down.","code":"rate_limited"})", "Slow down.", QString("rate_limited")},
      {400, R"({"error":{"m":1},"code":7})", "Could not send that email. Try again.", std::nullopt},
  };
  for (const Case& c : cases) {
    next = devstack::HttpResponse::text(c.body, c.status);
    try {
      runTask(state->sendPasswordReset("  zed@example.test "));
      ADD_FAILURE() << "no refusal for " << c.status;
    } catch (const AuthEmailRefused& refused) {
      EXPECT_EQ(refused.message(), c.message);
      EXPECT_EQ(refused.code(), c.code);
      EXPECT_EQ(friendlyAuthError(std::current_exception()), c.message);
    }
    // Compared whole, so the blanks around the typed address must be gone and no further field may
    // be sent.
    EXPECT_EQ(lastBody, R"({"type":"reset","email":"zed@example.test"})");
  }
  next = devstack::HttpResponse::json(QJsonObject{{"sent", true}});
  runTask(state->sendPasswordReset("zed@example.test"));
  try {
    // Needs a signed-in user; the missing one is a logic_error, a misuse by the caller, not a
    // refusal by the service.
    runTask(state->sendVerificationEmail());
    ADD_FAILURE() << "sent while signed out";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Not signed in.");
  }
  account("ned@example.test");
  signIn("ned@example.test");
  runTask(state->sendVerificationEmail());
  // Only the start is compared, because the token that follows is different on each run.
  EXPECT_TRUE(lastBody.startsWith(R"({"type":"verify","idToken":")")) << lastBody.toStdString();
}

// A task that records how it ended, so that a hang shows as a failed wait, not a stuck test.
QCoro::Task<void> sendResetInto(AuthState* state, std::optional<QString>* failure, bool* done) {
  // Reports through pointers, so the variables behind them must outlive the task.
  try {
    co_await state->sendPasswordReset("late@example.test");
  } catch (...) {
    *failure = friendlyAuthError(std::current_exception());
  }
  *done = true;
}

TEST_F(AuthStateTest, AnEmailRequestTheBackendNeverAnswersFailsAfterItsDeadlineWithTheSendFailureText) {
  devstack::HttpServer silent;
  ASSERT_TRUE(silent.listen());
  int received = 0;
  // Counts the request and never writes a response, so only the client's own deadline can end it.
  silent.routeStream("POST", "/v1/auth/email", [&](const devstack::HttpRequest&, const auto&) { ++received; });
  qputenv("VANTRELLE_BACKEND_URL", silent.baseUrl().toUtf8());
  startState();
  setBackendDeadlineScale(0.01);  // 60 s -> 600 ms
  std::optional<QString> failure;
  bool done = false;
  // Started here and not run with runTask(), which would wait for as long as the task hangs.
  auto sending = sendResetInto(state.get(), &failure, &done);
  const bool ended = waitUntil([&] { return done; }, 10000);
  // The scale is global, so it is put back before the assertion, which leaves the test at once
  // when it fails.
  setBackendDeadlineScale(1.0);
  ASSERT_TRUE(ended) << "the reset button would spin for ever";
  // One request only: the deadline ends the attempt and no second one is made.
  EXPECT_EQ(received, 1);
  EXPECT_EQ(failure, QString("Could not send that email. Try again."));
}

// The browser of a desktop sign-in, without a window: loads the page the desktop opened,
// continues as the named account and submits the form that comes back.
QCoro::Task<void> headlessBrowser(QUrl start, QString email) {
  QNetworkAccessManager nam;
  // The start address forwards to the web site's sign-in page.
  QNetworkRequest first(start);
  // The redirect is not followed, because the test needs the Location header itself to build the
  // next address.
  first.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* forwarded = nam.get(first);
  co_await qCoro(forwarded).waitForFinished();
  const QUrl page(QString::fromUtf8(forwarded->rawHeader("Location")));
  forwarded->deleteLater();
  QUrlQuery query(page);
  query.addQueryItem("email", email);
  // The path is extended first and the query put back after it: page?a=1 becomes
  // page/continue?a=1&email=..., so the parameters of the desktop's request survive.
  QUrl next(page.toString(QUrl::RemoveQuery) + "/continue");
  next.setQuery(query);
  QNetworkReply* reply = nam.get(QNetworkRequest(next));
  co_await qCoro(reply).waitForFinished();
  const QString html = QString::fromUtf8(reply->readAll());
  reply->deleteLater();
  const QRegularExpression action("action=\"([^\"]+)\"");
  const QRegularExpression input("name=\"(\\w+)\" value=\"([^\"]*)\"");
  QUrlQuery form;
  // Copies each input that has its value right after its name, so the form goes back with the
  // fields the page filled in.
  for (auto it = input.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    // QUrlQuery expects encoded text and leaves a plus sign alone, which a form reader takes for a
    // blank; encoded first, "a+b" travels as "a%2Bb" and arrives whole.
    form.addQueryItem(m.captured(1), QString::fromLatin1(QUrl::toPercentEncoding(m.captured(2))));
  }
  QNetworkRequest post(QUrl(action.match(html).captured(1)));
  post.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  // Posting the form completes the browser's part, so a redirect in the answer is not followed.
  post.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* posted = nam.post(post, form.toString(QUrl::FullyEncoded).toUtf8());
  co_await qCoro(posted).waitForFinished();
  posted->deleteLater();
}

// Runs the desktop and browser halves side by side in one event loop, for an account that already
// exists.
TEST_F(AuthStateTest, BrowserSignInThroughTheWebPageWritesTheProfileWithoutCreatedAt) {
  startState();
  const QString uid = account("fay@example.test");
  setBrowserOpener([](QUrl url) -> QCoro::Task<void> {
    // Spawned and not awaited: the opener returns at once, as with a real browser, and the sign-in
    // goes on while the page is worked through.
    engine::spawn(headlessBrowser(url, "fay@example.test"), "headless browser");
    co_return;
  });
  FakeCore::get().setDefault(kExchange, {exchangeGives("proxy-fay")});
  runTask(state->signInWithBrowser());
  // The opener is shared by the whole process, so it is cleared for later tests.
  setBrowserOpener({});
  EXPECT_EQ(state->uid(), uid);
  const auto profile = store->documentFields({"Users", uid});
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->value("email").toObject().value("stringValue").toString(), "fay@example.test");
  EXPECT_TRUE(profile->contains("firstName"));
  // Unlike a sign-up, a sign-in must not set a creation time on the profile.
  EXPECT_FALSE(profile->contains("createdAt"));
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken() == "proxy-fay"; }));
}

// An account state torn down while a sign-in awaits the service must not go on with it.
TEST_F(AuthStateTest, SignInsOutlivedByTheirAccountStateStopAtTheNextStep) {
  startState();
  bool signUpEnded = false;
  engine::spawn(untilEnded(state->signUp("gus@example.test", "secret-1", "Gus", "Gray"), &signUpEnded), "sign-up");
  // Taken away while the sign-up is still waiting for the service; the task itself lives on and
  // has to notice.
  state.reset();
  ASSERT_TRUE(waitUntil([&] { return signUpEnded; }, 20000));
  // The request already sent does create the account. What must not follow are the steps after it,
  // the display name and the verification mail.
  ASSERT_TRUE(authModule->uidForEmail("gus@example.test").has_value());
  ASSERT_TRUE(auth->currentUser());
  EXPECT_TRUE(auth->currentUser()->displayName.isEmpty()) << "the account was named after its state was gone";
  EXPECT_TRUE(backend->sentEmails().isEmpty());

  // The client is still signed in from the first half; the second has to start signed out for its
  // last check to mean anything.
  runTask(auth->signOut());
  startState();
  const QString uid = account("hal@example.test");
  bool browsed = false;
  setBrowserOpener([&browsed](QUrl url) -> QCoro::Task<void> {
    browsed = true;
    engine::spawn(headlessBrowser(url, "hal@example.test"), "headless browser");
    co_return;
  });
  bool signInEnded = false;
  engine::spawn(untilEnded(state->signInWithBrowser(), &signInEnded), "browser sign-in");
  // Waits until the browser has been asked for, so that the state disappears in the middle of the
  // browser wait and not before it.
  ASSERT_TRUE(waitUntil([&] { return browsed; }));
  state.reset();
  ASSERT_TRUE(waitUntil([&] { return signInEnded; }, 20000));
  // The opener refers to the local `browsed`, so it must not stay installed after this test.
  setBrowserOpener({});
  EXPECT_FALSE(auth->currentUser()) << "signed in after the account state was gone";
  EXPECT_FALSE(store->documentFields({"Users", uid}));
}

// Checks the text shown for each kind of failure; order and case of the matching rules show in the
// entries near the end.
TEST(FriendlyAuthError, MapsAccountCodesRefusalsAndPlainFailures) {
  struct Case {
    std::exception_ptr error;
    QString text;
  };
  auto authError = [](const char* code, const char* message) {
    return std::make_exception_ptr(cloud::AuthException(code, message));
  };
  // Unknown users and wrong passwords share one text. A message containing "internal error" in any
  // case gives that text too; other messages are shown as they are, and with none the code's
  // hyphens become blanks. A plain failure loses only its first "Exception: ", so the second one
  // stays.
  const std::vector<Case> cases = {
      {authError("email-already-in-use", "x"), "An account with this email already exists."},
      {authError("user-not-found", ""), "Incorrect email or password."},
      {authError("wrong-password", ""), "Incorrect email or password."},
      {authError("invalid-credential", ""), "Incorrect email or password."},
      {authError("invalid-email", ""), "That email address looks invalid."},
      {authError("user-disabled", ""), "This account has been disabled."},
      {authError("too-many-requests", ""), "Too many attempts. Try again later."},
      {authError("weak-password", ""), "Password must be at least 6 characters."},
      {authError("unknown-error", "boom"), "Incorrect email or password."},
      {authError("internal-error", ""), "Incorrect email or password."},
      {authError("network-request-failed", "An INTERNAL Error occurred"), "Incorrect email or password."},
      {authError("network-request-failed", "The network is down."), "The network is down."},
      {authError("operation-not-allowed-here", ""), "operation not allowed here"},
      {std::make_exception_ptr(AuthEmailRefused("Refused.", "x")), "Refused."},
      {std::make_exception_ptr(SignInException("Sign-in was cancelled.")), "Sign-in was cancelled."},
      {std::make_exception_ptr(std::runtime_error("Exception: a Exception: b")), "a Exception: b"},
  };
  for (const Case& c : cases) EXPECT_EQ(friendlyAuthError(c.error), c.text);
}

TEST(SplitDisplayName, FirstWordAndTheRestJoinedByOneBlank) {
  using P = std::pair<QString, QString>;
  // Outer blanks go and each inner run of blanks, tabs or newlines counts as one gap, so three
  // words give "Ada" and "Byron King".
  EXPECT_EQ(splitDisplayName(QString("  Ada \t Byron\n King  ")), (P{"Ada", "Byron King"}));
  EXPECT_EQ(splitDisplayName(QString("Cher")), (P{"Cher", ""}));
  EXPECT_EQ(splitDisplayName(QString("   ")), (P{"", ""}));
  // A missing name gives the same two empty parts as a blank one, so callers need no case of their
  // own.
  EXPECT_EQ(splitDisplayName(std::nullopt), (P{"", ""}));
}

}  // namespace
