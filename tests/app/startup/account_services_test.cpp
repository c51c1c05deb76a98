// What start-up connects to the account state: the crash reporter learns who is signed in and the
// answer service's requests carry the exchanged proxy token, both following sign-in and sign-out.
#include "account_fixture.h"

#include "account_readers.h"
#include "core/llm_service.h"
#include "my_app.h"
#include "startup.h"
#include "startup_background.h"

#include "crash/crash_reporter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using account_test::exchangeGives;
using account_test::kExchange;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

constexpr int kLlmStreamPrompt = testing_support::opId("llmStreamPrompt");

FakeCore::Frame encodedText(const std::string& text) {
  core::wire::Writer w;
  core::wire::encode(w, text);
  return w.take();
}

class AccountServices : public account_test::AccountFixture {
 protected:
  void TearDown() override {
    answers::setProxyTokenSource({});
    crash::setUser(std::nullopt);
    AccountFixture::TearDown();
  }

  // Asks the shared answer service for an answer; true when the request reached the core with
  // `token` as its first argument.
  bool answerRequestCarries(const std::string& token) {
    FakeCore::get().push(kLlmStreamPrompt, {FakeCore::frame(FakeCore::end())});
    const int before = FakeCore::get().calls(kLlmStreamPrompt);
    {
      engine::Stream<QString> answer = answers::llmService().streamResponse(
          LaunchConfig("Engineer", InterviewType::technical), "", ResponseMode::answer, "");
    }
    if (FakeCore::get().calls(kLlmStreamPrompt) != before + 1) return false;
    const FakeCore::Frame args = FakeCore::get().lastArgs(kLlmStreamPrompt);
    const FakeCore::Frame expected = encodedText(token);
    return args.size() >= expected.size() && std::equal(expected.begin(), expected.end(), args.begin());
  }
};

TEST_F(AccountServices, TheSignedInUidAndProxyTokenReachTheCrashReporterAndTheAnswerService) {
  // Made before any account state exists, as the service tables' defaults are: read at each use.
  const AccountReaders early = AccountReaders::signedIn();
  EXPECT_EQ(early.uid(), std::nullopt);
  connectAccountServices();
  startState();
  const QString uid = authModule->createAccount("ada@example.test", "secret-1", true);
  FakeCore::get().push(kExchange, {exchangeGives("proxy-ada")});
  runTask(state->signIn("ada@example.test", "secret-1"));
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken().has_value(); }));

  EXPECT_EQ(crash::user(), uid);
  EXPECT_EQ(early.uid(), uid);
  EXPECT_EQ(early.proxyToken(), "proxy-ada");
  EXPECT_EQ(answers::currentProxyToken(), "proxy-ada");
  EXPECT_TRUE(answerRequestCarries("proxy-ada"));

  runTask(state->signOut());
  // The signed-out event clears the token last.
  ASSERT_TRUE(waitUntil([&] { return !state->user() && !state->proxyToken(); }));
  EXPECT_EQ(crash::user(), std::nullopt);
  EXPECT_EQ(early.uid(), std::nullopt);
  EXPECT_EQ(early.proxyToken(), std::nullopt);
  EXPECT_EQ(answers::currentProxyToken(), std::nullopt);
  const int callsBefore = FakeCore::get().calls(kLlmStreamPrompt);
  EXPECT_THROW(answers::llmService().streamResponse(LaunchConfig("Engineer", InterviewType::technical), "",
                                                    ResponseMode::answer, ""),
               answers::StateError);
  EXPECT_EQ(FakeCore::get().calls(kLlmStreamPrompt), callsBefore) << "no token, no request";
}

// A start with a sign-in remembered from an earlier run: the account's page is known (its
// database open, home to show) while its exchange still waits for the core, whose token then
// reaches the readers; with nothing remembered the sign-in page is known once the store is read.
// Either way well before the bound.
TEST_F(AccountServices, ARememberedAccountIsKnownBeforeItsExchangeAndItsTokenFollows) {
  const QString uid = authModule->createAccount("ada@example.test", "secret-1", true);
  const QString key = "cloud-account/" + app->options().projectId;
  std::optional<QString> remembered;
  {
    auto store = std::make_unique<cloud::MemoryTokenStore>();
    cloud::MemoryTokenStore* kept = store.get();
    cloud::Auth earlier(*app, std::move(store));
    runTask(earlier.signInWithEmailAndPassword("ada@example.test", "secret-1"));
    remembered = runTask(kept->load(key));
  }
  ASSERT_TRUE(remembered);
  connectAccountServices();
  constexpr int kBoundMs = 8000;

  struct Case {
    bool remembered;
    GateOutcome page;
  };
  for (const Case c : {Case{true, GateOutcome::home}, Case{false, GateOutcome::signIn}}) {
    SCOPED_TRACE(c.remembered ? "remembered" : "none remembered");
    state.reset();
    fs.reset();
    auto store = std::make_unique<cloud::MemoryTokenStore>();
    if (c.remembered) runTask(store->save(key, *remembered));
    auth = std::make_unique<cloud::Auth>(*app, std::move(store));
    fs = std::make_unique<cloud::Firestore>(*app, auth.get());
    FakeCore::get().reset();
    FakeCore::get().push(kExchange, {FakeCore::gate(), exchangeGives("proxy-ada")});
    engine::spawn(auth->restore(), "restore");
    state = std::make_unique<AuthState>(*auth, *fs);

    QElapsedTimer clock;
    clock.start();
    runTask(accountShown(*auth, state.get(), kBoundMs));
    EXPECT_LT(clock.elapsed(), kBoundMs / 2);
    EXPECT_EQ(gateOutcome(state->user().has_value(), state->emailVerified()), c.page);
    EXPECT_EQ(state->proxyToken(), std::nullopt);
    if (!c.remembered) continue;
    ASSERT_TRUE(currentDatabase());
    EXPECT_TRUE(currentDatabase()->directory().endsWith("/users/" + uid));
    ASSERT_TRUE(waitUntil([&] { return FakeCore::get().calls(kExchange) == 1; }));
    FakeCore::get().openGate();
    ASSERT_TRUE(waitUntil([&] { return AccountReaders::signedIn().proxyToken() == "proxy-ada"; }));
    EXPECT_EQ(answers::currentProxyToken(), "proxy-ada");
  }
}

}  // namespace
