/*
 * Drives the account client against the dev stack's account module and checks both what the client
 * holds and what the service recorded. Most tests run a client call to its end with runTask, or
 * take the exception it throws with failure. User-change events arrive on their own, so tests wait
 * for them, and those that count them call record before acting. Two tests leave the plain client
 * flow: one feeds raw answers straight to the error translation, and one wraps a token store that
 * outlives its clients to see when a saved session is read.
 */
#include "cloud_fixture.h"

#include "engine/task.h"

using namespace cloud_test;
using cloud::AuthException;
using cloud::CloudUser;
using testing_support::waitUntil;

namespace {

class AuthTest : public CloudFixture {
 protected:
  // Records every user-change event of the client under test.
  void record() {
    // The wait makes the state before the test's own actions event 0. Without it, a sign-up could
    // be reported first and the later counts and indexes would no longer match.
    sub = auth->userChanges().listen([this](std::optional<CloudUser> u) { events.push_back(u); });
    ASSERT_TRUE(waitUntil([this] { return !events.empty(); }));
  }
  // An entry without a value means that nobody is signed in.
  std::vector<std::optional<CloudUser>> events;
  // Declared after events, so it is destroyed first, while the list its listener writes to still
  // exists.
  engine::Subscription sub;
};

// A client's view of a store the test keeps across clients, counting its reads.
class KeptStore : public cloud::TokenStore {
 public:
  KeptStore(cloud::TokenStore& kept, int& loads) : kept_(kept), loads_(loads) {}
  QCoro::Task<std::optional<QString>> load(QString key) override {
    // This is a plain function that hands on the inner task, so a read is counted when load is
    // called, even if the task is not yet awaited.
    ++loads_;
    return kept_.load(std::move(key));
  }
  QCoro::Task<void> save(QString key, QString secret) override { return kept_.save(std::move(key), std::move(secret)); }
  QCoro::Task<void> remove(QString key) override { return kept_.remove(std::move(key)); }

 private:
  // Both are references because the client owns and destroys this wrapper, while the saved session
  // and the count must live on for the next client. The test's variables have to outlast each
  // wrapper.
  cloud::TokenStore& kept_;
  int& loads_;
};

TEST_F(AuthTest, SignUpSignsInAndTheStandInAcceptsTheIdToken) {
  record();
  const CloudUser user = runTask(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
  EXPECT_FALSE(user.uid.isEmpty());
  EXPECT_EQ(user.email, "ada@example.com");
  EXPECT_TRUE(user.emailVerified) << "the dev stack verifies new accounts at once by default";
  ASSERT_TRUE(auth->currentUser());
  EXPECT_EQ(auth->currentUser()->uid, user.uid);

  const QString token = runTask(auth->idToken());
  // The service's own verifier reads the token, so the uid and email compared below come from its
  // claims and not from the client's memory.
  const auto claims = authModule->verifyIdToken(token.toUtf8());
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->uid, user.uid);
  EXPECT_EQ(claims->email, "ada@example.com");

  ASSERT_TRUE(waitUntil([this] { return events.size() == 2; }));
  EXPECT_FALSE(events[0]) << "the first event is the state before sign-in";
  ASSERT_TRUE(events[1]);
  EXPECT_EQ(events[1]->uid, user.uid);
}

// The codes the sign-in form turns into messages.
TEST_F(AuthTest, SignInFailuresCarryTheCodesTheFormMatchesOn) {
  authModule->createAccount("taken@example.com", "right-password", true);
  authModule->createAccount("off@example.com", "right-password", true);
  // The account keeps its correct password in the case below, so only the disabled state can
  // explain the refusal.
  authModule->setUserDisabled("off@example.com", true);
  struct Case {
    const char* what;
    bool signUp;
    QString email;
    QString password;
    QString code;
  } cases[] = {
      {"wrong password", false, "taken@example.com", "wrong-password!", "wrong-password"},
      {"unknown user", false, "nobody@example.com", "whatever1", "user-not-found"},
      {"disabled account", false, "off@example.com", "right-password", "user-disabled"},
      {"weak password", true, "new@example.com", "12345", "weak-password"},
      {"taken address", true, "taken@example.com", "another-password", "email-already-in-use"},
      {"malformed address", true, "not-an-address", "another-password", "invalid-email"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both calls give the same task type, so a single path can take the exception for sign-up and
    // sign-in alike.
    auto task = c.signUp ? auth->createUserWithEmailAndPassword(c.email, c.password)
                         : auth->signInWithEmailAndPassword(c.email, c.password);
    EXPECT_EQ(failure<AuthException>(std::move(task)).code(), c.code);
    // A refused attempt must leave nobody signed in, which also gives the next case the same
    // starting state.
    EXPECT_FALSE(auth->currentUser());
  }
  const AuthException weak = failure<AuthException>(auth->createUserWithEmailAndPassword("x@example.com", "1"));
  EXPECT_EQ(weak.message(), "Password should be at least 6 characters");
}

TEST_F(AuthTest, CustomTokenSignInCreatesTheAccountOnce) {
  const QString token = authModule->mintCustomToken("browser-user-1");
  const CloudUser user = runTask(auth->signInWithCustomToken(token));
  EXPECT_EQ(user.uid, "browser-user-1");
  EXPECT_TRUE(authModule->hasUser("browser-user-1"));
  // Signing out first makes the next line a full sign-in. It uses a newly minted token for the
  // same uid and must reach the same account.
  runTask(auth->signOut());
  EXPECT_EQ(runTask(auth->signInWithCustomToken(authModule->mintCustomToken("browser-user-1"))).uid, "browser-user-1");

  EXPECT_EQ(failure<AuthException>(auth->signInWithCustomToken("forged.token.value")).code(), "invalid-custom-token");
  // A token minted by another stack (another signing key) is refused too.
  devstack::AuthModule other;
  EXPECT_EQ(failure<AuthException>(auth->signInWithCustomToken(other.mintCustomToken("browser-user-1"))).code(),
            "invalid-custom-token");
}

TEST_F(AuthTest, ReloadSeesAVerificationMadeElsewhereAndAFreshTokenCarriesIt) {
  // Must come before the sign-up, because new accounts are otherwise verified at once and there
  // would be no change for reload to find.
  authModule->setAutoVerify(false);
  record();
  const CloudUser user = runTask(auth->createUserWithEmailAndPassword("late@example.com", "secret1"));
  EXPECT_FALSE(user.emailVerified);
  const QString before = runTask(auth->idToken());
  EXPECT_FALSE(authModule->verifyIdToken(before.toUtf8())->emailVerified);

  authModule->setEmailVerified("late@example.com", true);
  runTask(auth->reload());
  EXPECT_TRUE(auth->currentUser()->emailVerified);
  // Three events: the signed-out state from record, the sign-up and the reload.
  ASSERT_TRUE(waitUntil([this] { return events.size() == 3; }));
  EXPECT_TRUE(events.back()->emailVerified);

  // Only a forced refresh gives a token that says so; the unforced one is still the cached one.
  EXPECT_EQ(runTask(auth->idToken(false)), before);
  const QString after = runTask(auth->idToken(true));
  EXPECT_NE(after, before);
  EXPECT_TRUE(authModule->verifyIdToken(after.toUtf8())->emailVerified);
}

TEST_F(AuthTest, ShortLivedTokensAreRefreshedBeforeTheyExpire) {
  // Set before the sign-up so that the first token already has the short lifetime.
  authModule->setTokenLifetime(2);
  record();
  runTask(auth->createUserWithEmailAndPassword("short@example.com", "secret1"));
  const QString first = runTask(auth->idToken());
  const QDateTime firstExpiry = auth->idTokenExpiry();
  // The test makes no client call during this wait, so a later expiry can only come from the
  // client refreshing by itself.
  ASSERT_TRUE(waitUntil([&] { return auth->idTokenExpiry() > firstExpiry; }, 4000)) << "no automatic refresh";
  EXPECT_TRUE(authModule->verifyIdToken(first.toUtf8())) << "the refresh came only after the first token ran out";
  const QString second = runTask(auth->idToken());
  EXPECT_NE(second, first);
  EXPECT_TRUE(authModule->verifyIdToken(second.toUtf8()));
  // The three are the signed-out state, the sign-up and the refresh. It is a lower bound because
  // further refreshes may already have been reported.
  EXPECT_GE(events.size(), 3u) << "a token refresh is a user-change event";

  // Long after the first lifetime (it has run out and the client has refreshed again) the client
  // still holds a token the service accepts.
  const QDateTime secondExpiry = auth->idTokenExpiry();
  // Both conditions are needed: the first token must have run out, and the expiry must have moved
  // past the second token's, which proves that refreshing goes on after the first time.
  ASSERT_TRUE(waitUntil(
      [&] { return !authModule->verifyIdToken(first.toUtf8()) && auth->idTokenExpiry() > secondExpiry; }, 5000));
  EXPECT_TRUE(authModule->verifyIdToken(runTask(auth->idToken()).toUtf8()));
}

TEST_F(AuthTest, DisplayNameSignOutAndDeletion) {
  record();
  const CloudUser user = runTask(auth->createUserWithEmailAndPassword("grace@example.com", "secret1"));
  // The two spaces inside the name show that it is kept exactly as given, with inner whitespace
  // not collapsed.
  runTask(auth->updateDisplayName("Grace  Hopper"));
  EXPECT_EQ(auth->currentUser()->displayName, "Grace  Hopper");
  // The name is stored by the service, not only in the client.
  auto second = newAuth();
  // This client stays signed in while the first one signs out and deletes the account; the end of
  // the test relies on that session.
  EXPECT_EQ(runTask(second->signInWithEmailAndPassword("grace@example.com", "secret1")).displayName, "Grace  Hopper");

  runTask(auth->signOut());
  EXPECT_FALSE(auth->currentUser());
  EXPECT_EQ(failure<AuthException>(auth->idToken()).code(), "no-current-user");
  // The four are the first state, the sign-up, the name change and the sign-out. The count matters
  // because the first event has no user either, so an empty last entry alone would not prove the
  // sign-out was reported.
  ASSERT_TRUE(waitUntil([this] { return !events.back().has_value() && events.size() >= 4; }));

  // Deletion acts on the signed-in user, so the client has to sign in again after the sign-out
  // above.
  runTask(auth->signInWithEmailAndPassword("grace@example.com", "secret1"));
  runTask(auth->deleteUser());
  EXPECT_FALSE(auth->currentUser());
  EXPECT_FALSE(authModule->hasUser(user.uid));
  EXPECT_EQ(failure<AuthException>(auth->signInWithEmailAndPassword("grace@example.com", "secret1")).code(),
            "user-not-found");
  // The other client's session died with the account: its next refresh signs it out.
  EXPECT_EQ(failure<AuthException>(second->idToken(true)).code(), "user-not-found");
  EXPECT_FALSE(second->currentUser());
}

// The part before " : " gives the code and the rest the message, so "WEAK_PASSWORD : Password
// should be..." becomes weak-password with the readable sentence. An unknown reason is lower-cased
// with hyphens, as SOME_NEW_REASON becomes some-new-reason. HTML, cut-off JSON, an error that is
// not an object, an empty body and a blank message all end as internal-error.
TEST(AuthErrorTranslation, ServerAnswersBecomeCallerCodes) {
  struct Case {
    int status;
    QByteArray body;
    QString code;
    QString message;  // empty: not checked
  } cases[] = {
      {400, R"({"error":{"code":400,"message":"EMAIL_EXISTS"}})", "email-already-in-use", ""},
      {400, R"({"error":{"code":400,"message":"EMAIL_NOT_FOUND"}})", "user-not-found", ""},
      {400, R"({"error":{"code":400,"message":"INVALID_PASSWORD"}})", "wrong-password", ""},
      {400, R"({"error":{"code":400,"message":"INVALID_LOGIN_CREDENTIALS"}})", "invalid-credential", ""},
      {400, R"({"error":{"code":400,"message":"USER_DISABLED"}})", "user-disabled", ""},
      {400, R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Too many unsuccessful login attempts."}})",
       "too-many-requests", "Too many unsuccessful login attempts."},
      {400, R"({"error":{"code":400,"message":"WEAK_PASSWORD : Password should be at least 6 characters"}})",
       "weak-password", "Password should be at least 6 characters"},
      {400, R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})", "user-token-expired", ""},
      {400, R"({"error":{"code":400,"message":"SOME_NEW_REASON"}})", "some-new-reason", "SOME_NEW_REASON"},
      {400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key."}})", "invalid-api-key",
       ""},
      {500, "<html>Internal Server Error</html>", "internal-error", "The account service failed (HTTP 500)."},
      {400, R"({"error":{"code":400,"mess)", "internal-error", ""},
      {400, R"({"error":"flat text"})", "internal-error", ""},
      {403, "", "internal-error", ""},
      {400, R"({"error":{"code":400,"message":"  "}})", "internal-error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    const AuthException e = cloud::authErrorFromResponse(c.status, c.body);
    EXPECT_EQ(e.code(), c.code);
    if (!c.message.isEmpty()) {
      EXPECT_EQ(e.message(), c.message);
    }
    // Holds for each case, even where the server sent no usable text, so a caller has something to
    // show.
    EXPECT_FALSE(e.message().isEmpty());
  }
}

TEST_F(AuthTest, AHeldRestoreReadsTheStoreOnlyOnceReleasedAndStillGivesTheRestoredUserFirst) {
  cloud::MemoryTokenStore kept;
  int loads = 0;
  auto first = newAuth(std::make_unique<KeptStore>(kept, loads));
  const CloudUser user = runTask(first->createUserWithEmailAndPassword("held@example.com", "secret1"));
  // Destroying the client leaves its saved session in kept, as a program restart would.
  first.reset();

  // The hold is static and not tied to one client, so it has to be released again. The checks in
  // between are EXPECT, which carry on after a failure and so do not skip the release.
  cloud::Auth::holdRestore();
  auto second = newAuth(std::make_unique<KeptStore>(kept, loads));
  // Spawned instead of run to its end, because the restore cannot finish until the release further
  // down.
  engine::spawn(second->restore(), "held restore");
  std::vector<std::optional<CloudUser>> seen;
  auto listening = second->userChanges().listen([&](std::optional<CloudUser> u) { seen.push_back(u); });
  // Gives a premature read or event time to happen; checking at once would prove nothing.
  testing_support::spin(100);
  EXPECT_EQ(loads, 0) << "the store was read while held";
  EXPECT_TRUE(seen.empty()) << "a listener heard of no account before the restore";

  cloud::Auth::releaseRestore();
  ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(loads, 1);
  // The first event must already carry the user. An empty one would tell listeners that nobody is
  // signed in, although a session was saved.
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->uid, user.uid);
}

TEST_F(AuthTest, CloudAppReusesTheDefaultOnlyForTheSameOptions) {
  cloud::CloudApp& first = cloud::CloudApp::initialize(options);
  // Compares addresses: equal options must return the very same object, not an equal copy.
  EXPECT_EQ(&cloud::CloudApp::initialize(options), &first);
  cloud::CloudOptions other = options;
  other.storageBucket = "another-bucket";
  // initialize throws directly, while failure takes a task, so a small coroutine wraps the call.
  // The options are a parameter because a coroutine keeps its parameters in its own frame, whereas
  // captures would vanish with the temporary lambda.
  EXPECT_EQ(failure<AuthException>([](cloud::CloudOptions o) -> QCoro::Task<void> {
              cloud::CloudApp::initialize(o);
              co_return;
            }(other))
                .code(),
            "duplicate-app");
  EXPECT_EQ(first.options().apiKey, QString::fromLatin1(devstack::AuthModule::kDevApiKey))
      << "the key comes from the environment";
}

}  // namespace
