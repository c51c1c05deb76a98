// The stored record of a session: which segments, answers and images become lines, with what,
// in what order.
#include "components/session/session_record.h"

#include <gtest/gtest.h>

namespace {

// Each test builds a LaunchConfig, a LiveTranscript and a list of turns, freezes them with
// SessionSnapshot::take and hands the snapshot to buildSessionRecord, then checks the Session that
// comes out. Expected times are offsets from the fixed t0, so no expectation depends on the clock.
const QDateTime t0(QDate(2026, 3, 2), QTime(10, 0));

// Gives a turn that is no longer generating, created atSecond seconds after t0. The answer and the
// error are set independently, so a turn can hold partial text and an error at once.
std::shared_ptr<TranscriptNode> node(int atSecond, std::optional<QString> answer, std::optional<QString> error = {},
                                     QList<QByteArray> images = {}) {
  auto n = std::make_shared<TranscriptNode>(QStringLiteral("q"), ResponseMode::answer, images);
  n->createdAt = t0.addSecs(atSecond);
  n->answer = answer;
  n->error = error;
  n->generating = false;
  return n;
}

}  // namespace

TEST(SessionRecordTest, LinesComeFromTextSegmentsAnsweredTurnsAndQueuedImagesSortedStably) {
  LaunchConfig config(QStringLiteral("Loop"), InterviewType::technical);
  config.companyName = QStringLiteral("Acme");
  LiveTranscript live(QStringLiteral("en"));
  live.apply(Speaker::interviewer, QStringLiteral("   "), true);  // blank: dropped
  live.apply(Speaker::interviewer, QStringLiteral("  Tell me about caching  "), true);
  live.apply(Speaker::candidate, QStringLiteral("So I would"), false);  // interim: kept
  // Segment times are when they arrived; pin them so the sort is visible.
  auto& segments = const_cast<std::deque<LiveSegment>&>(live.segments());
  // All segments share second 10 with the turn from node(10, ...), a tie that only a stable sort
  // resolves in a fixed way.
  for (auto& s : segments) s.startedAt = t0.addSecs(10);

  QList<std::shared_ptr<TranscriptNode>> turns{
      node(5, QStringLiteral(" First answer "), std::nullopt, {QByteArray("img1")}),
      node(10, QStringLiteral("Same time as the segments")),
      node(20, std::nullopt, QStringLiteral("boom")),                    // failed empty: not stored
      node(30, QStringLiteral("partial text"), QStringLiteral("boom")),  // failed partial: stored
      node(40, QStringLiteral("   ")),
  };
  turns[1]->diagram = QStringLiteral("graph TD; A-->B");
  // Later than every turn, so the line for the queued image, which is stamped with this time,
  // sorts last.
  const QDateTime now = t0.addSecs(60);
  const SessionSnapshot snap =
      SessionSnapshot::take(QStringLiteral("s-1"), t0, true, config, live, turns, {QByteArray("queued")});
  const Session s = buildSessionRecord(snap, now);

  EXPECT_EQ(s.id, QStringLiteral("s-1"));
  EXPECT_EQ(s.startTime, t0);
  EXPECT_EQ(s.endTime, now);
  EXPECT_TRUE(s.singleMicrophone);
  EXPECT_EQ(s.companyName, QStringLiteral("Acme"));
  EXPECT_EQ(s.interviewType, InterviewType::technical);
  ASSERT_TRUE(s.transcript && s.transcript->nodes);
  const auto& n = *s.transcript->nodes;
  struct Line {
    QString text;
    Speaker speaker;
    int second;
  };
  // Segments were gathered before answers, so at second 10 they stay ahead of the answer.
  const std::vector<Line> want{
      {"First answer", Speaker::ai, 5},       {"Tell me about caching", Speaker::interviewer, 10},
      {"So I would", Speaker::candidate, 10}, {"Same time as the segments", Speaker::ai, 10},
      {"partial text", Speaker::ai, 30},      {"", Speaker::candidate, 60}};
  // Two of three segments, three of five turns and one line for the queued image make six. The
  // check must stop the test, since the loop below indexes n by the size of want.
  ASSERT_EQ(n.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(n[i].text, want[i].text) << i;
    EXPECT_EQ(n[i].speaker, want[i].speaker) << i;
    EXPECT_EQ(n[i].timestamp, t0.addSecs(want[i].second)) << i;
  }
  ASSERT_TRUE(n[0].images);
  EXPECT_EQ(n[0].images->at(0).bytes, QByteArray("img1"));
  EXPECT_FALSE(n[1].images);
  EXPECT_FALSE(n[3].images);  // an answer without images has none, not an empty list
  EXPECT_EQ(n[3].diagramSource, QStringLiteral("graph TD; A-->B"));
  ASSERT_TRUE(n[5].images);
  EXPECT_EQ(n[5].images->at(0).bytes, QByteArray("queued"));
}

TEST(SessionRecordTest, NothingSaidGivesAnEmptyTranscript) {
  LaunchConfig config(QStringLiteral("Quiet"), InterviewType::behavioral);
  LiveTranscript live(QStringLiteral("en"));
  const Session s = buildSessionRecord(SessionSnapshot::take("s", t0, false, config, live, {}, {}), t0);
  // With no lines the node list is still present but empty, so readers of the record can tell it
  // from a missing transcript.
  ASSERT_TRUE(s.transcript && s.transcript->nodes);
  EXPECT_TRUE(s.transcript->nodes->empty());
}

TEST(SessionRecordTest, TheSnapshotDoesNotFollowLaterChangesOfTheLiveNodes) {
  LaunchConfig config(QStringLiteral("Loop"), InterviewType::technical);
  LiveTranscript live(QStringLiteral("en"));
  auto n = node(1, QStringLiteral("before"));
  const SessionSnapshot snap = SessionSnapshot::take("s", t0, false, config, live, {n}, {});
  // The test and the list given to take share this node through one pointer, so the old text
  // survives only if the snapshot copied it.
  n->answer = QStringLiteral("after");
  EXPECT_EQ(buildSessionRecord(snap, t0).transcript->nodes->at(0).text, QStringLiteral("before"));
}
