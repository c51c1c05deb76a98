// CompanionSignalling against the cloud stand-in, with a scripted pipeline in place of the core.
#include "companion_signalling.h"

#include "app_dirs.h"
#include "auth_state.h"
#include "object_store.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/firestore.h"
#include "test_loop.h"

#include <cloud/cloud_app.h>
#include <engine/task.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// Drives CompanionSignalling against the local Firestore module while a scripted pipeline stands
// in for the core. The tests play the phone: they write call documents below the desktop's
// presence document and read back the answers, candidates and errors that signalling adds.
// FakePipeline records what it is asked and can delay or fail an answer, which opens the timing
// windows the tests need. The stack is shared by the whole program, while the fixture renews the
// account state, the pipeline and the captured log for each test.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    stack = std::make_unique<devstack::DevStack>();
    ASSERT_TRUE(stack->start());
    const auto env = stack->environment();
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
    runTask(native::CoreLib::instance().init());
    // Set once, before any signalling object exists, so periodic work shows up within the tests'
    // short waits.
    CompanionSignalling::setIntervalsForTesting(200, 50);
  }
  void TearDown() override {
    runTask(resetObjectStoreForTesting());
    stack.reset();
  }
  static inline std::unique_ptr<devstack::DevStack> stack;
};
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Built on first use and shared, because a Qt message handler is a plain function and cannot carry
// state of its own.
QStringList& logLines() {
  static QStringList lines;
  return lines;
}
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg) { logLines().append(msg); }

// The pipeline's companion calls, as the core behaves: candidates are refused until an answer
// exists; local candidates come on the stream of the call answered last.
class FakePipeline : public native::PipelineHandle {
 public:
  // `offers` grows as soon as an answer is requested, even if it later fails; `applied` holds only
  // the candidates that were accepted.
  QStringList offers, applied;
  int closes = 0;
  bool failAnswer = false;
  int answerDelayMs = 0;
  // Stays true once set, even after a close, so the candidates of a second call are accepted at
  // once.
  bool answered = false;
  // One controller for each subscription, in order: index 0 belongs to the first call answered,
  // index 1 to the next.
  std::vector<engine::StreamController<QString>> localIce;

  void companionAddIce(const QString& c) override {
    if (!answered) throw native::CoreException("No phone call has been answered yet.");
    applied << c;
  }
  // The offer is recorded before the delay, so a test can catch an answer still under way. The
  // reference is read again after the wait, so the caller's string must live until the task ends.
  QCoro::Task<QString> companionAnswer(const QString& offer) override {
    offers << offer;
    if (answerDelayMs) co_await engine::delay(answerDelayMs);
    // Thrown before `answered` is set, so a failed answer leaves candidates refused.
    if (failAnswer) throw native::CoreException("The phone's offer is not a session description.");
    answered = true;
    co_return "answer to " + offer;
  }
  void companionClose() override { ++closes; }
  engine::Stream<native::RemoteEventChunk> companionEvents() override { return {}; }
  engine::Stream<QString> companionLocalIce() override {
    // Growing the vector can move the earlier controllers, so tests address them by index and keep
    // no references.
    localIce.emplace_back();
    return localIce.back().stream();
  }
  native::RemoteAudioStatus remoteAudioStatus() override { return {}; }
  engine::Stream<native::SessionEndChunk> watchSessionEnd() override { return {}; }
  void sendRemoteNotice(const QString&) override {}
  void setRemoteControls(const QList<native::RemoteControl>&) override {}
  void setSessionToken(const QString&) override {}
  engine::Stream<native::AudioTurnChunk> start() override { return {}; }
  engine::Stream<native::AudioTurnChunk> startMicOnly() override { return {}; }
  engine::Stream<native::AudioTurnChunk> startRemoteMic(bool) override { return {}; }
  void stop() override {}
};

QJsonObject str(const QString& s) { return {{"stringValue", s}}; }
// Builds Firestore's typed JSON: the list "a" becomes
// {"arrayValue":{"values":[{"stringValue":"a"}]}}.
QJsonObject arr(const QStringList& items) {
  QJsonArray values;
  for (const auto& s : items) values.append(str(s));
  return {{"arrayValue", QJsonObject{{"values", values}}}};
}
// The reverse of `arr`. A missing field turns into empty objects on the way down and ends as an
// empty list, so it can be polled before anything is written.
QStringList texts(const QJsonObject& fields, const QString& key) {
  QStringList out;
  for (const auto& v : fields.value(key).toObject().value("arrayValue").toObject().value("values").toArray())
    out << v.toObject().value("stringValue").toString();
  return out;
}

// Tests call `signIn` and `make` before using the path helpers, since the paths are put together
// from `uid` and `installId`.
class SignallingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dataDir.isValid());
    setAppDirsOverrides(AppDirsOverrides{dataDir.path() + "/support", dataDir.path() + "/Documents", {}});
    auth = Environment::stack->module<devstack::AuthModule>();
    store = Environment::stack->module<devstack::FirestoreModule>();
    runTask(cloud::Auth::instance().signOut());
    state = std::make_unique<AuthState>();
    ASSERT_TRUE(waitUntil([&] { return currentDatabase() != nullptr; }));
    spin(50);
    pipeline = std::make_shared<FakePipeline>();
    logLines().clear();
    // Installed last, after the list is cleared, so messages from the set-up do not count in a
    // test's log checks.
    previous = qInstallMessageHandler(captureLog);
  }
  void TearDown() override {
    // Signalling goes first, while the pipeline, the account and the capturing handler are all
    // still there.
    signalling.reset();
    qInstallMessageHandler(previous);
    runTask(cloud::Auth::instance().signOut());
    spin(100);
    state.reset();
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }

  QString signIn(const QString& email) {
    if (!auth->uidForEmail(email)) auth->createAccount(email, "secret-1", true);
    runTask(state->signIn(email, "secret-1"));
    // Taken from the auth module, then compared with what the client reports, so the document
    // paths and the client agree on the account.
    uid = *auth->uidForEmail(email);
    EXPECT_TRUE(waitUntil([&] { return state->uid() == uid; }));
    return uid;
  }
  // Only constructs the object; each test starts it when its documents and the pipeline's switches
  // are ready.
  void make(const QString& install = "00ff00ff00ff00ff") {
    installId = install;
    signalling =
        std::make_unique<CompanionSignalling>(pipeline, installId, InterviewType::systemDesign, "sess-1", "Loop");
  }
  QStringList presencePath() const { return {"Users", uid, "companion", installId}; }
  QStringList callPath(const QString& id) const { return presencePath() + QStringList{"calls", id}; }
  std::optional<QJsonObject> presence() const { return store->documentFields(presencePath()); }
  // Gives an empty string when there is no document, which differs from both "live" and "ended".
  QString presenceState() const {
    auto p = presence();
    return p ? p->value("state").toObject().value("stringValue").toString() : QString();
  }
  void writeCall(const QString& id, const QString& offer, const QStringList& ice = {}) {
    QJsonObject fields{{"offer", str(offer)}};
    // Without candidates the field is left out altogether, as opposed to being written as an empty
    // list.
    if (!ice.isEmpty()) fields.insert("offerIce", arr(ice));
    store->putDocument(callPath(id), fields);
  }
  std::optional<QJsonObject> call(const QString& id) const { return store->documentFields(callPath(id)); }
  // The filter matches the text anywhere in a line, not only at its start.
  int logged(const QString& prefix) const { return int(logLines().filter(prefix).size()); }

  QTemporaryDir dataDir;
  devstack::AuthModule* auth = nullptr;
  devstack::FirestoreModule* store = nullptr;
  std::unique_ptr<AuthState> state;
  std::shared_ptr<FakePipeline> pipeline;
  std::unique_ptr<CompanionSignalling> signalling;
  QString uid, installId;
  QtMessageHandler previous = nullptr;
};

TEST_F(SignallingTest, PublishesPresenceAndNeverAnswersStaleCallsButAnswersOneWrittenRightAfter) {
  signIn("ada@example.test");
  make();
  // Written before signalling starts, which is what makes this call stale; it must be gone when
  // `start` returns.
  writeCall("old", "stale offer");
  runTask(signalling->start());

  auto p = presence();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("state").toObject().value("stringValue").toString(), "live");
  EXPECT_EQ(p->value("sessionId").toObject().value("stringValue").toString(), "sess-1");
  EXPECT_EQ(p->value("title").toObject().value("stringValue").toString(), "Loop");
  EXPECT_EQ(p->value("interviewType").toObject().value("stringValue").toString(), "systemDesign");
  EXPECT_TRUE(p->value("startedAt").toObject().contains("timestampValue"));
  EXPECT_TRUE(p->value("heartbeatAt").toObject().contains("timestampValue"));
  EXPECT_FALSE(call("old"));

  // A phone that saw "live" writes its offer at once: it is answered, never cleared as stale.
  writeCall("fresh", "fresh offer");
  ASSERT_TRUE(waitUntil([&] { return call("fresh") && call("fresh")->contains("answer"); }));
  EXPECT_EQ(call("fresh")->value("answer").toObject().value("stringValue").toString(), "answer to fresh offer");
  EXPECT_EQ(pipeline->offers, QStringList{"fresh offer"});

  // `p` is a copy read right after the start, so a later, different time proves that the presence
  // was written again.
  const QString firstBeat = p->value("heartbeatAt").toObject().value("timestampValue").toString();
  ASSERT_TRUE(waitUntil(
      [&] { return presence()->value("heartbeatAt").toObject().value("timestampValue").toString() != firstBeat; }));
}

TEST_F(SignallingTest, CandidatesRefusedBeforeTheAnswerAreAppliedOnceAndSharedOnesOnlyOnce) {
  signIn("bo@example.test");
  make();
  // The offer and its candidates arrive together, so the delay leaves 300 ms in which the pipeline
  // has no answer and refuses them. They have to be kept and offered again later.
  pipeline->answerDelayMs = 300;
  runTask(signalling->start());
  writeCall("c1", "offer 1", {"cand-a", "cand-b"});
  ASSERT_TRUE(waitUntil([&] { return logged("Could not apply a candidate yet: ") > 0; }));
  EXPECT_TRUE(pipeline->applied.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return pipeline->applied.size() == 2; }));

  // The same text listed by a second call is not applied again; its new one is.
  writeCall("c2", "offer 2", {"cand-b", "cand-c"});
  ASSERT_TRUE(waitUntil([&] { return pipeline->applied.contains("cand-c"); }));
  // Leaves time for a wrong repeat of "cand-b" to show before the exact list is compared.
  spin(300);
  EXPECT_EQ(pipeline->applied, (QStringList{"cand-a", "cand-b", "cand-c"}));
  EXPECT_EQ(pipeline->offers, (QStringList{"offer 1", "offer 2"}));
}

TEST_F(SignallingTest, TheCallAnsweredLastTakesOverTheLocalCandidates) {
  signIn("cy@example.test");
  make();
  runTask(signalling->start());
  writeCall("c1", "offer 1");
  // Waiting for the subscription comes first; before it there is no controller at index 0 to add
  // to.
  ASSERT_TRUE(waitUntil([&] { return pipeline->localIce.size() == 1; }));
  pipeline->localIce[0].add("local-1");
  ASSERT_TRUE(waitUntil([&] { return texts(*call("c1"), "answerIce") == QStringList{"local-1"}; }));

  writeCall("c2", "offer 2");
  ASSERT_TRUE(waitUntil([&] { return pipeline->localIce.size() == 2; }));
  EXPECT_TRUE(pipeline->localIce[0].isCancelled());
  // Two candidates in quick succession must both reach the document, so a write that replaced the
  // first with the second would fail.
  pipeline->localIce[1].add("local-2");
  pipeline->localIce[1].add("local-3");
  ASSERT_TRUE(waitUntil([&] { return texts(*call("c2"), "answerIce").size() == 2; }));
  // The first call keeps just its own candidate after the second has taken over.
  EXPECT_EQ(texts(*call("c1"), "answerIce"), QStringList{"local-1"});
}

TEST_F(SignallingTest, StopTwiceClosesOnceWritesEndedOnceAndLeavesNoWatch) {
  signIn("di@example.test");
  make();
  runTask(signalling->start());
  writeCall("c1", "offer 1");
  ASSERT_TRUE(waitUntil([&] { return pipeline->localIce.size() == 1; }));
  runTask(signalling->stop());
  // The second stop must change nothing: the pipeline is still closed once.
  runTask(signalling->stop());
  EXPECT_EQ(pipeline->closes, 1);
  EXPECT_EQ(presenceState(), "ended");
  EXPECT_TRUE(pipeline->localIce[0].isCancelled());

  // No subscription outlives stop: a new call is never answered, the presence stays ended.
  const int requests = store->requestCount();
  writeCall("c2", "offer 2");
  spin(500);
  EXPECT_EQ(pipeline->offers, QStringList{"offer 1"});
  EXPECT_EQ(presenceState(), "ended");
  EXPECT_LE(store->requestCount() - requests, 1);  // at most a poll already under way
}

TEST_F(SignallingTest, StopDuringStartEndsThePresenceAfterItWasLive) {
  signIn("ed@example.test");
  make();
  // Spawned without waiting, so `stop` overlaps a start that may not have finished.
  engine::spawn(signalling->start(), "start");
  runTask(signalling->stop());
  // Two outcomes are accepted: an ended presence, or no presence at all with nothing logged.
  ASSERT_TRUE(waitUntil([&] { return presenceState() == "ended" || (!presence() && logLines().isEmpty()); }, 3000));
  // Gives a late "live" write from the interrupted start time to appear.
  spin(400);
  // Either nothing was published, or it ended after being live; never left live.
  EXPECT_NE(presenceState(), "live");
  writeCall("c1", "offer 1");
  spin(400);
  EXPECT_TRUE(pipeline->offers.isEmpty());
}

TEST_F(SignallingTest, AnAnswerThatLandsAfterStopIsClosedAndNotWritten) {
  signIn("fu@example.test");
  make();
  // The stop has to fall inside these 400 ms; the 700 ms spin afterwards outlasts them, so the
  // answer completes before the checks.
  pipeline->answerDelayMs = 400;
  runTask(signalling->start());
  writeCall("c1", "offer 1");
  ASSERT_TRUE(waitUntil([&] { return pipeline->offers.size() == 1; }));
  runTask(signalling->stop());
  spin(700);
  EXPECT_FALSE(call("c1")->contains("answer"));
  // No subscription to local candidates may be made for a call that was answered too late.
  EXPECT_TRUE(pipeline->localIce.empty());
  EXPECT_EQ(pipeline->closes, 2);  // stop's, and the late answer's undo
}

TEST_F(SignallingTest, AFailingAnswerWritesItsErrorAndIsNotRetried) {
  signIn("gi@example.test");
  make();
  pipeline->failAnswer = true;
  runTask(signalling->start());
  writeCall("c1", "garbage", {"cand-a"});
  ASSERT_TRUE(waitUntil([&] { return call("c1")->contains("error"); }));
  // The phone is given the exception's type name with its message in brackets, so changing either
  // changes this text.
  EXPECT_EQ(call("c1")->value("error").toObject().value("stringValue").toString(),
            "CoreException(The phone's offer is not a session description.)");
  EXPECT_EQ(logged("Could not answer the companion: "), 1);
  // Later snapshots (the phone adds a candidate) do not answer it again.
  store->putDocument(
      callPath("c1"),
      QJsonObject{{"offer", str("garbage")}, {"offerIce", arr({"cand-a", "cand-b"})}, {"error", str("x")}});
  // Long enough for the changed document to be noticed; a retry would add a second entry to
  // `offers`.
  spin(500);
  EXPECT_EQ(pipeline->offers.size(), 1);
}

// Nobody signs in here, so there is no account to publish under. Stopping still closes the
// pipeline once, although nothing was ever written.
TEST_F(SignallingTest, SignedOutWritesNothingAndStopsQuietly) {
  make();
  const int before = store->requestCount();
  runTask(signalling->start());
  spin(300);
  runTask(signalling->stop());
  EXPECT_EQ(store->requestCount(), before);
  EXPECT_EQ(pipeline->closes, 1);
  EXPECT_TRUE(store->documentPaths().isEmpty() || !presence());
}

TEST_F(SignallingTest, InstallIdIsMadeOnceAndKeptBesideTheOtherSettings) {
  const ObjectDatabase db = currentDatabase();
  AppSettings stored;
  stored.isarId = 0;
  stored.themeMode = QStringLiteral("dark");
  // Stores a setting first, so the test can tell whether saving the install id keeps the rest of
  // the record or replaces it.
  auto seeding = db->writeTxn([stored](objectdb::WriteTxn& txn) mutable { return txn.put(stored); });
  runTask(std::move(seeding));
  const QString first = runTask(companionInstallId(db));
  auto reading = appSettings(db).get(0);
  const std::optional<AppSettings> after = runTask(std::move(reading));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->themeMode, "dark");
  EXPECT_EQ(after->companionInstallId.value_or(QString()), first);
  // Sixteen lowercase hex digits, the same form as the ids given to `make`.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(first).hasMatch()) << first.toStdString();
  // A second request returns the stored id instead of making another.
  EXPECT_EQ(runTask(companionInstallId(db)), first);
}

// With no earlier value the change is 0. A counter that grew gives the difference, 148 - 100 = 48;
// one that fell is taken as restarted, so its whole new value counts: 5000 then 12 gives 12.
TEST(CompanionCounterDelta, ACounterThatWentDownStartedAgain) {
  struct Case {
    std::optional<std::uint64_t> previous;
    std::uint64_t current, delta;
  } cases[] = {
      {std::nullopt, 500, 0},                                 // first poll
      {100, 148, 48},         {148, 148, 0}, {5000, 12, 12},  // the phone reconnected: a reset, not 2^64 - 4988
      {UINT64_MAX, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(companionCounterDelta(c.previous, c.current), c.delta);
}

}  // namespace
