// The whole account road against the dev stack with the real native core: sign-up pending
// verification, verification, sign-in and token exchange, scheduled sessions, a synced session
// with its transcript and screenshot, and its deletion.
#include "sync_fixture.h"

#include "backend_api.h"
#include "cloud_sync.h"
#include "model/scheduled_session.h"

#include <QTimeZone>

namespace {

using sync_test::logLines;
using sync_test::SyncFixture;
using testing_support::runTask;
using testing_support::waitUntil;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new sync_test::SyncEnvironment);

TEST_F(SyncFixture, FromSignUpToADeletedCloudSession) {
  authModule->setAutoVerify(false);
  runTask(state->signUp("max@example.test", "secret-1", "Max", "Moor"));
  const QString uid = *authModule->uidForEmail("max@example.test");
  ASSERT_TRUE(waitUntil([&] { return state->uid() == uid && !state->emailVerified(); }));
  EXPECT_FALSE(state->proxyToken());
  ASSERT_FALSE(backend->sentEmails().isEmpty());
  EXPECT_EQ(backend->sentEmails().back().email, "max@example.test");

  // Verified in the mail; the verification screen checks again and the exchange runs.
  authModule->setEmailVerified("max@example.test", true);
  EXPECT_TRUE(runTask(state->refreshVerification()));
  ASSERT_TRUE(waitUntil([&] { return state->proxyToken().has_value(); }));
  EXPECT_TRUE(core->isValidProxyToken(state->proxyToken()->toUtf8()));

  runTask(state->signOut());
  ASSERT_TRUE(waitUntil([&] { return !state->uid() && !state->proxyToken(); }));
  signIn("max@example.test");
  const QString token = *state->proxyToken();

  // Scheduled sessions: created through the backend, listed by the planned watch, launched.
  const QJsonObject created = runTask(createScheduledSession(
      QJsonObject{{"title", "Staff loop"}, {"interviewType", "systemDesign"}, {"startTime", "2030-01-02T15:00:00Z"}},
      token));
  const QString scheduledId = created.value("id").toString();
  ASSERT_FALSE(scheduledId.isEmpty());
  std::vector<ScheduledSessions> planned;
  auto sub = watchPlannedSessions(uid).listen([&](ScheduledSessions list) { planned.push_back(list); });
  ASSERT_TRUE(waitUntil([&] { return !planned.empty() && planned.back().size() == 1; }));
  EXPECT_EQ(planned.back()[0].title, "Staff loop");
  EXPECT_EQ(planned.back()[0].interviewType, InterviewType::systemDesign);
  EXPECT_EQ(planned.back()[0].startTime->toUTC(), QDateTime(QDate(2030, 1, 2), QTime(15, 0), QTimeZone::utc()));
  runTask(markScheduledLaunched(uid, scheduledId, "live-1"));
  ASSERT_TRUE(waitUntil([&] { return planned.back().empty(); }));

  // A session with a screenshot: the image reaches the backend's uploads, the transcript its
  // store, and the session document the key.
  Session s;
  s.id = "live-1";
  s.title = "Staff loop";
  s.interviewType = InterviewType::systemDesign;
  s.startTime = QDateTime(QDate(2030, 1, 2), QTime(15, 0), QTimeZone::utc());
  s.endTime = s.startTime->addSecs(1800);
  SpeakerNode question;
  question.speaker = Speaker::interviewer;
  question.text = "Design a URL shortener";
  question.images = std::vector<ImageAttachment>{ImageAttachment{QByteArray("\xFF\xD8jpeg-bytes", 12)}};
  s.transcript = Transcript{std::vector<SpeakerNode>{question}};
  runTask(syncSessionOpened(s.interviewType, *s.id, s.startTime, s.title));
  runTask(syncSessionOnFinish(s, true));

  const auto fields = doc({"Users", uid, "Sessions", "live-1"});
  ASSERT_TRUE(fields);
  const QString transcriptKey = text(*fields, "transcriptKey");
  const auto transcript = backend->transcript(transcriptKey);
  ASSERT_TRUE(transcript) << transcriptKey.toStdString() << logLines().join('\n').toStdString();
  const QJsonArray imageKeys = (*transcript)[0].toObject().value("imageKeys").toArray();
  ASSERT_EQ(imageKeys.size(), 1);
  EXPECT_EQ(core->upload(imageKeys[0].toString()), QByteArray("\xFF\xD8jpeg-bytes", 12));
  EXPECT_EQ(fields->value("durationSeconds").toObject().value("integerValue").toString(), "1800");

  runTask(deleteSyncedSession("live-1"));
  EXPECT_FALSE(doc({"Users", uid, "Sessions", "live-1"}));
  EXPECT_FALSE(backend->transcript(transcriptKey));
  for (const QString& line : logLines()) EXPECT_FALSE(line.contains(token)) << line.toStdString();
  authModule->setAutoVerify(true);
}

}  // namespace
