// Cloud sync's rules, with the scripted fake core standing in for the uploads it makes.
#include "sync_fixture.h"

#include "cloud_sync.h"
#include "model/settings_writer.h"
#include "fake/fake_core_client.h"
#include "interface_ops.h"

#include <QTimeZone>

namespace {

using sync_test::logLines;
using sync_test::SyncFixture;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// Registered while globals are initialised, so before the tests run; GoogleTest takes ownership
// and deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new sync_test::SyncEnvironment);

using testing_support::opId;
// The fake core keeps its scripted answers and its call counts by these ids.
constexpr int kExchange = opId("proxyExchangeSession"), kSyncResumeFile = opId("syncResumeFile"),
              kSyncSessionImage = opId("syncSessionImage"), kDeleteResumeFile = opId("deleteResumeFile");

// One scripted answer: a success frame carrying s, sent after delayMs.
FakeCore::Step gives(const std::string& s, int delayMs = 0) { return FakeCore::frame(FakeCore::success(s), delayMs); }
FakeCore::Step fails(const std::string& m) { return FakeCore::frame(FakeCore::failure(m)); }

// An empty images list leaves the node without the field, which differs from a field with no
// entries. Inside the list, an empty optional makes an attachment without bytes.
SpeakerNode line(Speaker who, std::optional<QString> text, std::optional<QDateTime> at = std::nullopt,
                 std::vector<std::optional<QByteArray>> images = {}, std::optional<QString> diagram = std::nullopt) {
  SpeakerNode n;
  n.speaker = who;
  n.text = std::move(text);
  n.timestamp = at;
  if (!images.empty()) {
    std::vector<ImageAttachment> list;
    for (auto& bytes : images) list.push_back(ImageAttachment{bytes});
    n.images = list;
  }
  n.diagramSource = std::move(diagram);
  return n;
}

// The start is fixed at 09:00 UTC. Without end the session counts as unfinished, which the sync
// writes as a null end time and no duration.
Session session(const QString& id, std::vector<SpeakerNode> nodes, std::optional<QDateTime> end = std::nullopt) {
  Session s;
  s.id = id;
  s.title = "Loop " + id;
  s.interviewType = InterviewType::systemDesign;
  s.startTime = QDateTime(QDate(2026, 4, 1), QTime(9, 0), QTimeZone::utc());
  s.endTime = end;
  s.transcript = Transcript{nodes};
  return s;
}

// Sets done only when the backfill returns, so an error inside it shows as a wait that times out.
// The database and the pointer are parameters and stay in the coroutine frame.
QCoro::Task<void> backfillThenMark(ObjectDatabase db, bool* done) {
  co_await backfillAllSyncedSessions(std::move(db));
  *done = true;
}

// Answers core calls from a script while accounts, documents and transcripts still go through the
// dev stack. The fake is process-wide, so its scripts and counts are reset before each test.
class SyncRulesTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    FakeCore::get().reset();
  }
  // Signs in with a proxy token the backend stand-in accepts.
  QString signInAs(const QString& email) {
    if (!authModule->uidForEmail(email)) authModule->createAccount(email, "secret-1", true);
    const QString uid = *authModule->uidForEmail(email);
    // The core module issues the token for this uid, so the backend accepts what the fake returns.
    // It is set as the default and not pushed once, because a later sign-in or token refresh can
    // run the exchange again. It must be in place before signIn, which waits for the token.
    FakeCore::get().setDefault(
        kExchange,
        {FakeCore::frame(FakeCore::success(core::ProxySession{core->issueProxyToken(uid).toStdString(), 0}))});
    return signIn(email);
  }
  // A transcript that is not stored reads as an empty array.
  QJsonArray uploaded(const QString& uid, const QString& sessionId) {
    return backend->transcript(QStringLiteral("users/%1/sessions/%2/transcript.json").arg(uid, sessionId))
        .value_or(QJsonArray{});
  }
  static void syncTranscripts(const ObjectDatabase& db, bool on) {
    runTask(updateAppSettings(db, [on](AppSettings& s) { s.syncEnabled = on; }));
  }
  // The arguments lie one after the other in the frame, so the two strings before the name have to
  // be decoded to reach it.
  QString lastImageName() {
    const FakeCore::Frame args = FakeCore::get().lastArgs(kSyncSessionImage);
    core::wire::Reader r(args.data(), args.size());
    core::wire::decode<std::string>(r);
    core::wire::decode<std::string>(r);
    return QString::fromStdString(core::wire::decode<std::string>(r));
  }
};

// Five images carry bytes and take the numbers 0 to 4 in order, across nodes: a is 0, b is 1 and
// fails, c is 2, d and e are 3 and 4 and fail. The attachment without bytes takes no number and
// makes no call; otherwise the last name would be 5. Only the keys of successful uploads reach the
// transcript.
TEST_F(SyncRulesTest, ScreenshotsAreNumberedAcrossTheSessionAndFailuresKeepTheirNumber) {
  const QString uid = signInAs("ivy@example.test");
  // 11:15:30.250 at one hour east of UTC, so the transcript must say 10:15:30.250Z.
  const QDateTime local(QDate(2026, 4, 1), QTime(11, 15, 30, 250), QTimeZone(3600));
  FakeCore::get().push(kSyncSessionImage, {gives("img/0")});
  FakeCore::get().push(kSyncSessionImage, {fails("The upload is too large.")});
  FakeCore::get().push(kSyncSessionImage, {gives("img/2")});
  FakeCore::get().push(kSyncSessionImage, {fails("down")});
  FakeCore::get().push(kSyncSessionImage, {fails("down")});
  const Session s = session(
      "s1",
      {
          line(Speaker::interviewer, "Design a feed", local, {QByteArray("a"), std::nullopt, QByteArray("b")}),
          line(Speaker::candidate, std::nullopt, std::nullopt, {}, QString("graph TD; A-->B")),
          line(Speaker::ai, "Start with the write path", std::nullopt, {QByteArray("c")}, QString("graph TD; A-->B")),
          line(Speaker::candidate, "Both fail", std::nullopt, {QByteArray("d"), QByteArray("e")}),
      });
  runTask(syncSessionOnFinish(s, true));

  EXPECT_EQ(FakeCore::get().calls(kSyncSessionImage), 5);
  EXPECT_EQ(lastImageName(), "4");
  const QJsonArray entries = uploaded(uid, "s1");
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0].toObject().value("imageKeys").toArray(), (QJsonArray{"img/0"}));
  EXPECT_EQ(entries[0].toObject().value("timestamp").toString(), "2026-04-01T10:15:30.250Z");
  EXPECT_EQ(entries[0].toObject().value("speaker").toString(), "interviewer");
  EXPECT_TRUE(entries[1].toObject().value("text").isNull());
  EXPECT_TRUE(entries[1].toObject().value("timestamp").isNull());
  EXPECT_EQ(entries[1].toObject().value("diagramSource").toString(), "graph TD; A-->B");
  EXPECT_EQ(entries[2].toObject().value("imageKeys").toArray(), (QJsonArray{"img/2"}));
  EXPECT_FALSE(entries[2].toObject().contains("diagramSource"));  // the same diagram again
  // With both uploads failed the field is left out, not written as an empty array.
  EXPECT_FALSE(entries[3].toObject().contains("imageKeys"));
  EXPECT_EQ(logsWith("Session image sync failed: ").size(), 3);
  // The raw text is read because QJsonObject sorts its keys, so a parsed transcript cannot show
  // the order in which the fields were written.
  const QByteArray sent = backend->transcriptText(QStringLiteral("users/%1/sessions/s1/transcript.json").arg(uid));
  EXPECT_TRUE(sent.startsWith(
      R"([{"text":"Design a feed","speaker":"interviewer","timestamp":"2026-04-01T10:15:30.250Z","imageKeys":["img/0"]},)"
      R"({"text":null,"speaker":"candidate","timestamp":null,"diagramSource":"graph TD; A-->B"},)"))
      << sent.toStdString();

  const auto fields = doc({"Users", uid, "Sessions", "s1"});
  ASSERT_TRUE(fields);
  EXPECT_EQ(text(*fields, "transcriptKey"), "users/" + uid + "/sessions/s1/transcript.json");
  EXPECT_EQ(text(*fields, "interviewType"), "systemDesign");
  EXPECT_TRUE(fields->value("endTime").toObject().contains("nullValue"));
  EXPECT_FALSE(fields->contains("durationSeconds"));
}

TEST_F(SyncRulesTest, FinishWithoutUploadKeepsAnEarlierKeyAndWritesTheDuration) {
  const QString uid = signInAs("jon@example.test");
  Session s = session("s2", {line(Speaker::candidate, "Hi")});
  runTask(syncSessionOpened(s.interviewType, "s2", s.startTime, s.title));
  auto opened = doc({"Users", uid, "Sessions", "s2"});
  ASSERT_TRUE(opened);
  EXPECT_EQ(text(*opened, "title"), "Loop s2");
  EXPECT_FALSE(opened->contains("endTime"));

  runTask(syncSessionOnFinish(s, true));
  const QString key = text(*doc({"Users", uid, "Sessions", "s2"}), "transcriptKey");
  ASSERT_FALSE(key.isEmpty());

  // 125,999 ms must give 125 whole seconds: the rest is cut off, not rounded to 126.
  s.endTime = s.startTime->addMSecs(125999);
  // A finish writes the absent title as null over the stored one, while the transcript key is left
  // alone when nothing is uploaded.
  s.title = std::nullopt;
  runTask(syncSessionOnFinish(s, false));
  const auto fields = doc({"Users", uid, "Sessions", "s2"});
  EXPECT_EQ(text(*fields, "transcriptKey"), key);
  EXPECT_EQ(fields->value("durationSeconds").toObject().value("integerValue").toString(), "125");
  EXPECT_TRUE(fields->value("title").toObject().contains("nullValue"));
  EXPECT_TRUE(fields->value("endTime").toObject().contains("timestampValue"));
}

TEST_F(SyncRulesTest, RenameIgnoresAMissingDocumentAndDeleteNeedsAToken) {
  const QString uid = signInAs("kim@example.test");
  runTask(renameSyncedSession("never-synced", "New"));
  EXPECT_TRUE(logLines().isEmpty()) << logLines().join('\n').toStdString();
  // The rename updates only: it must not create the document it did not find.
  EXPECT_FALSE(doc({"Users", uid, "Sessions", "never-synced"}));

  runTask(syncSessionOpened(InterviewType::behavioral, "s3", std::nullopt, QString("Old")));
  runTask(renameSyncedSession("s3", "Renamed"));
  EXPECT_EQ(text(*doc({"Users", uid, "Sessions", "s3"}), "title"), "Renamed");

  // Signed in but the exchange failed: no token, so the cloud copy stays.
  FakeCore::get().setDefault(kExchange, {fails("Invalid or expired session")});
  // Passing true forces a fresh id token, which makes the exchange run again, now against the
  // failing answer.
  runTask(cloud::Auth::instance().idToken(true));
  ASSERT_TRUE(waitUntil([&] { return !state->proxyToken(); }));
  runTask(deleteSyncedSession("s3"));
  EXPECT_TRUE(doc({"Users", uid, "Sessions", "s3"}));
}

TEST_F(SyncRulesTest, ResumesUploadTheirFileOnceAndDeletesRemoveFileThenDocument) {
  const QString uid = signInAs("lea@example.test");
  CachedResume resume = CachedResume::create("cv.pdf", QString("text"), "Summary");
  FakeCore::get().push(kSyncResumeFile, {gives("users/x/resumes/1")});
  EXPECT_EQ(runTask(syncResume(resume, QString("/tmp/cv.pdf"))), "users/x/resumes/1");
  auto fields = doc({"Users", uid, "Resumes", *resume.id});
  ASSERT_TRUE(fields);
  EXPECT_EQ(text(*fields, "fileKey"), "users/x/resumes/1");
  EXPECT_EQ(text(*fields, "fileName"), "cv.pdf");
  EXPECT_TRUE(fields->value("projects").toObject().contains("nullValue"));

  // Set as a caller would after the first sync; with a key present the same path is not uploaded
  // again, so the count stays at 1.
  resume.cloudKey = "users/x/resumes/1";
  EXPECT_EQ(runTask(syncResume(resume, QString("/tmp/cv.pdf"))), "users/x/resumes/1");
  EXPECT_EQ(FakeCore::get().calls(kSyncResumeFile), 1);

  CachedResume other = CachedResume::create("b.txt", std::nullopt, "S");
  FakeCore::get().push(kSyncResumeFile, {fails("The upload is too large.")});
  EXPECT_EQ(runTask(syncResume(other, QString("/tmp/b.txt"))), std::nullopt);
  EXPECT_EQ(logsWith("Resume sync failed: ").size(), 1);

  // Deleting the file comes first: while that fails, the document with its key stays, and the
  // second call removes both.
  FakeCore::get().push(kDeleteResumeFile, {fails("busy")});
  runTask(deleteSyncedResume(resume));
  EXPECT_TRUE(doc({"Users", uid, "Resumes", *resume.id}));  // a failed file delete keeps the document
  EXPECT_EQ(logsWith("Resume delete sync failed: ").size(), 1);
  FakeCore::get().push(kDeleteResumeFile, {FakeCore::frame(FakeCore::empty())});
  runTask(deleteSyncedResume(resume));
  EXPECT_FALSE(doc({"Users", uid, "Resumes", *resume.id}));
}

TEST_F(SyncRulesTest, SignedOutEverythingIsASilentNoOp) {
  CachedResume resume = CachedResume::create("cv.pdf", std::nullopt, "S");
  // The stack is shared by the tests, so documents of earlier ones may be present; only the count
  // must not change.
  const auto before = store->documentPaths().size();
  runTask(syncSessionOpened(InterviewType::technical, "s9", std::nullopt, std::nullopt));
  // The image is there so that a sync that ignored the sign-out would show up as an upload call.
  runTask(syncSessionOnFinish(session("s9", {line(Speaker::candidate, "x", std::nullopt, {QByteArray("i")})}), true));
  runTask(renameSyncedSession("s9", "t"));
  runTask(deleteSyncedSession("s9"));
  EXPECT_EQ(runTask(syncResume(resume, QString("/tmp/cv.pdf"))), std::nullopt);
  runTask(deleteSyncedResume(resume));
  EXPECT_EQ(store->documentPaths().size(), before);
  EXPECT_EQ(FakeCore::get().calls(kSyncSessionImage) + FakeCore::get().calls(kSyncResumeFile), 0);
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(SyncRulesTest, ABackfillStopsWhenAnotherAccountSignsIn) {
  const QString ann = signInAs("ann.b@example.test");
  ObjectDatabase db = currentDatabase();
  syncTranscripts(db, true);
  std::vector<Session> stored = {session("b1", {line(Speaker::candidate, "one", std::nullopt, {QByteArray("slow")})}),
                                 session("b2", {line(Speaker::candidate, "two")}),
                                 session("b3", {line(Speaker::candidate, "three")})};
  runTask(sessions(db).putAll(stored));

  // The first session's screenshot is answered only once another account has signed in.
  FakeCore::get().push(kSyncSessionImage, {FakeCore::gate(), gives("img/slow")});
  bool done = false;
  // The task runs by itself up to the first answer it has to wait for, and the test goes on
  // meanwhile. Only b1 has a screenshot, so one upload call means the backfill is inside b1.
  auto backfill = backfillThenMark(db, &done);
  ASSERT_TRUE(waitUntil([&] { return FakeCore::get().calls(kSyncSessionImage) == 1; }));
  const QString bob = signInAs("bob.b@example.test");
  FakeCore::get().openGate();
  ASSERT_TRUE(waitUntil([&] { return done; }, 10000));

  for (const QStringList& path : store->documentPaths()) {
    // The size is tested first because the path is indexed up to 2.
    EXPECT_FALSE(path.size() > 2 && path[0] == "Users" && path[1] == bob && path[2] == "Sessions")
        << path.join('/').toStdString();
  }
  EXPECT_FALSE(doc({"Users", ann, "Sessions", "b2"}));
  EXPECT_FALSE(doc({"Users", ann, "Sessions", "b3"}));
}

TEST_F(SyncRulesTest, ABackfillReadsOneSessionAtATimeAndStopsWhenSyncIsTurnedOff) {
  const QString uid = signInAs("cal.b@example.test");
  ObjectDatabase db = currentDatabase();
  syncTranscripts(db, true);
  std::vector<Session> stored = {session("c1", {line(Speaker::candidate, "one", std::nullopt, {QByteArray("a")})}),
                                 session("c2", {line(Speaker::candidate, "two")}),
                                 session("c3", {line(Speaker::candidate, "three", std::nullopt, {QByteArray("b")})}),
                                 session("c4", {line(Speaker::candidate, "four")})};
  runTask(sessions(db).putAll(stored));

  // While the first screenshot uploads, c2 is deleted; while the second does, sync is turned off.
  FakeCore::get().push(kSyncSessionImage, {FakeCore::gate(), gives("img/a")});
  bool done = false;
  auto backfill = backfillThenMark(db, &done);
  ASSERT_TRUE(waitUntil([&] { return FakeCore::get().calls(kSyncSessionImage) == 1; }));
  // c1 is still uploading, so a backfill that had read the whole list at the start would upload c2
  // all the same.
  runTask(sessions(db).remove(stored[1].isarId));
  // Gates stay open once opened: the second upload is held by a delay instead.
  FakeCore::get().push(kSyncSessionImage, {gives("img/b", 3000)});
  // Opened only after the second answer is scripted, so that the next upload finds it.
  FakeCore::get().openGate();
  // c2 and c4 have no images, so a second call means that c3 is under way.
  ASSERT_TRUE(waitUntil([&] { return FakeCore::get().calls(kSyncSessionImage) == 2; }, 10000));
  syncTranscripts(db, false);
  // Shows that the switch took place during the 3000 ms upload and not after the backfill had
  // ended.
  ASSERT_FALSE(done);
  ASSERT_TRUE(waitUntil([&] { return done; }, 10000));

  EXPECT_TRUE(doc({"Users", uid, "Sessions", "c1"}));
  EXPECT_FALSE(doc({"Users", uid, "Sessions", "c2"})) << "a session deleted meanwhile was uploaded from memory";
  EXPECT_TRUE(doc({"Users", uid, "Sessions", "c3"})) << "the session under way is finished";
  EXPECT_FALSE(doc({"Users", uid, "Sessions", "c4"})) << "uploads went on after sync was turned off";
  EXPECT_EQ(uploaded(uid, "c4"), QJsonArray{});
}

}  // namespace
