// Whether a session may be reviewed, the request body the backend reads, and how a stored review
// is read back, mistyped and out-of-range values included.
#include "backend_api.h"
#include "components/post_sessions/evaluation_text.h"
#include "evaluation.h"
#include "services_fixture.h"

#include "dev_stack.h"
#include "modules/core_backend.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using namespace services_test;

namespace {

// The count is cast to an unsigned size, so n must not be negative. All copies are equal and come
// from the fixture's line helper without a time or a picture.
std::vector<SpeakerNode> repeat(int n, Speaker who, const QString& text) {
  return std::vector<SpeakerNode>(size_t(n), line(who, text));
}

TEST(Evaluation, OnlyCandidateLinesWithTextCount) {
  // Seven answers sit one below the point where the verdict changes in this test: seven are
  // refused, eight are accepted.
  std::vector<SpeakerNode> nodes = repeat(7, Speaker::candidate, QStringLiteral("An answer"));
  // A line of mere whitespace and a line with no text at all must both leave the count at seven.
  nodes.push_back(line(Speaker::candidate, QStringLiteral(" \t\n ")));
  nodes.push_back(line(Speaker::candidate, std::nullopt));
  // The other speakers bring the transcript to 44 lines, so a count that ignored who is speaking
  // would be far past the threshold and show up here.
  for (const SpeakerNode& n : repeat(30, Speaker::interviewer, QStringLiteral("Another question"))) nodes.push_back(n);
  for (const SpeakerNode& n : repeat(5, Speaker::ai, QStringLiteral("A suggestion"))) nodes.push_back(n);
  Session s = session(nodes);
  EXPECT_EQ(candidateNodeCount(s), 7);
  EXPECT_FALSE(canEvaluate(s));

  // The line goes straight into the stored transcript, so the count has to be taken from the
  // session at each call.
  s.transcript->nodes->push_back(line(Speaker::candidate, QStringLiteral("One more")));
  EXPECT_EQ(candidateNodeCount(s), 8);
  EXPECT_TRUE(canEvaluate(s));

  // Eight answers are still there, so the refusal can come only from the missing id.
  s.id.reset();
  EXPECT_FALSE(canEvaluate(s)) << "a session without id cannot be reviewed";
  Session empty;
  EXPECT_EQ(candidateNodeCount(empty), 0);
  EXPECT_FALSE(canEvaluate(empty));
}

TEST(Evaluation, PayloadKeepsTheBackendsKeyOrderAndFillsMissingTimes) {
  // Six lines go in and four timeline entries come out. The third is dropped because it has no
  // text and repeats the last diagram, the fifth because its text is blank.
  Session s = session({
      line(Speaker::interviewer, QStringLiteral("  Design a rate limiter. "), utc(9, 1)),
      // A new diagram without text is sent, with the session's start as its time.
      line(Speaker::candidate, QStringLiteral(""), std::nullopt, QStringLiteral("graph TD; A-->B")),
      // The same diagram again, without text: left out.
      line(Speaker::ai, std::nullopt, utc(9, 3), QStringLiteral("graph TD; A-->B")),
      // Text with the repeated diagram: sent without it; a local time goes out in UTC.
      line(Speaker::candidate, QStringLiteral("Token \"bucket\"\nper user."),
           QDateTime(QDate(2026, 4, 1), QTime(11, 5), QTimeZone(3600)), QStringLiteral("graph TD; A-->B")),
      line(Speaker::interviewer, QStringLiteral("   ")),
      line(Speaker::ai, QStringLiteral("Add a queue"), std::nullopt, QStringLiteral("graph TD; A-->C")),
  });
  s.interviewType = InterviewType::systemDesign;
  s.singleMicrophone = true;
  s.jdSummary = QStringLiteral("Payments platform");
  s.startTime = utc(9, 0);
  // The moment of building is passed in, which makes the expected end time exact: this session has
  // no stored end, so "now" takes its place.
  const QDateTime now = utc(10, 15, 30, 250);

  // The raw text is compared because a parsed QJsonObject sorts its keys and would hide a changed
  // order. Of the values, 11:05 at one hour east of UTC becomes 10:05Z, the missing résumé summary
  // becomes an empty string, and an entry without a new diagram has no diagramSource key at all.
  EXPECT_EQ(
      QString::fromUtf8(buildEvaluationPayload(s, now)),
      QStringLiteral(
          R"({"interviewType":"systemDesign","captureMode":"single_mic","resumeSummary":"",)"
          R"("jdSummary":"Payments platform","startTime":"2026-04-01T09:00:00.000Z",)"
          R"("endTime":"2026-04-01T10:15:30.250Z","timeline":[)"
          R"({"speaker":"interviewer","timestamp":"2026-04-01T09:01:00.000Z","text":"Design a rate limiter."},)"
          R"({"speaker":"candidate","timestamp":"2026-04-01T09:00:00.000Z","text":"","diagramSource":"graph TD; A-->B"},)"
          R"({"speaker":"candidate","timestamp":"2026-04-01T10:05:00.000Z","text":"Token \"bucket\"\nper user."},)"
          R"({"speaker":"ai","timestamp":"2026-04-01T09:00:00.000Z","text":"Add a queue","diagramSource":"graph TD; A-->C"}]})"));

  // Without any stored time, every time is the moment of building; both microphones: dual_stream.
  Session bare = session({line(Speaker::candidate, QStringLiteral("Hi"))});
  bare.title.reset();
  // Only values matter from here on, so the body can be parsed without minding the key order.
  const QJsonObject o = QJsonDocument::fromJson(buildEvaluationPayload(bare, now)).object();
  EXPECT_EQ(o.value("captureMode").toString(), "dual_stream");
  EXPECT_EQ(o.value("interviewType").toString(), "behavioral");
  EXPECT_EQ(o.value("startTime").toString(), "2026-04-01T10:15:30.250Z");
  EXPECT_EQ(o.value("endTime").toString(), "2026-04-01T10:15:30.250Z");
  // This is the last step of the fallback: the line has no time, the session has no start, so the
  // moment of building is used. In the case above the session's start was found first.
  EXPECT_EQ(o.value("timeline")[0].toObject().value("timestamp").toString(), "2026-04-01T10:15:30.250Z");
  EXPECT_EQ(QJsonDocument::fromJson(buildEvaluationPayload(Session{}, now)).object().value("timeline").toArray().size(),
            0);
}

TEST(Evaluation, TimesAreWrittenAsQtWritesThemInUtc) {
  // The instants sit where hand-written date arithmetic tends to slip: one millisecond before the
  // epoch, the epoch itself, a leap day, the last four-digit year and a date centuries before
  // 1970. The half-hour offset moves 00:00:00.500 at -09:30 to 09:30:00.500Z, and milliseconds
  // such as 1 and 9 need padding to three digits.
  const QDateTime instants[] = {
      QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()),
      QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()),
      QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 1), QTimeZone::utc()),
      QDateTime(QDate(2000, 3, 1), QTime(0, 0, 0, 500), QTimeZone(-9 * 3600 - 1800)),
      QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::LocalTime),
      QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()),
      QDateTime(QDate(1600, 1, 1), QTime(6, 7, 8, 9), QTimeZone::utc()),
  };
  for (const QDateTime& t : instants) {
    Session s;
    s.startTime = t;
    const QJsonObject o = QJsonDocument::fromJson(buildEvaluationPayload(s, t)).object();
    // Qt's own formatting is the reference. Both sides convert the same instant to UTC, so the
    // local-time entry holds in whatever zone the machine runs.
    EXPECT_EQ(o.value("startTime").toString(), t.toUTC().toString(Qt::ISODateWithMs)) << t.toString().toStdString();
  }
}

TEST(Evaluation, TryParseGivesNoneForAnythingButAWellTypedObject) {
  struct Case {
    const char* name;
    // No value stands for a session without a stored review, as opposed to one stored as empty
    // text.
    std::optional<QString> text;
    bool parses;
  };
  // One mistyped field rejects the whole report, even inside a dimension. Scores must fit an int
  // once their fraction is cut: 2147483647.9 becomes 2147483647 and passes, while 1e300 in either
  // direction is refused. A null is treated like a missing key, not like a wrong type.
  const Case cases[] = {
      {"none", std::nullopt, false},
      {"empty", QStringLiteral(""), false},
      {"a list", QStringLiteral("[]"), false},
      {"a number", QStringLiteral("87"), false},
      {"not JSON", QStringLiteral("{overallScore: 80"), false},
      {"NaN is not JSON", QStringLiteral(R"({"overallScore": NaN})"), false},
      {"a text score", QStringLiteral(R"({"overallScore": "87"})"), false},
      {"score 1e300", QStringLiteral(R"({"overallScore": 1e300})"), false},
      {"score -1e300", QStringLiteral(R"({"overallScore": -1e300})"), false},
      {"dimension score 1e300", QStringLiteral(R"({"dimensions": [{"score": 1e300}]})"), false},
      {"a number where a text belongs", QStringLiteral(R"({"summary": 5})"), false},
      {"a list where a text belongs", QStringLiteral(R"({"performanceBand": ["strong"]})"), false},
      {"a text where a list belongs", QStringLiteral(R"({"strengths": "clear"})"), false},
      {"dimensions not a list", QStringLiteral(R"({"dimensions": {"name": "x"}})"), false},
      {"a dimension with a numeric name", QStringLiteral(R"({"dimensions": [{"name": 3}]})"), false},
      {"a dimension's stamps not a list", QStringLiteral(R"({"dimensions": [{"evidenceTimestamps": 1}]})"), false},
      {"an empty object", QStringLiteral("{}"), true},
      {"nulls count as absent", QStringLiteral(R"({"summary": null, "overallScore": null, "strengths": null})"), true},
      {"the largest int", QStringLiteral(R"({"overallScore": 2147483647.9})"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(EvaluationReport::tryParse(c.text).has_value(), c.parses) << c.name;
}

TEST(Evaluation, ReportReadsEveryFieldWithItsDefaults) {
  const EvaluationReport empty = *EvaluationReport::tryParse(QStringLiteral("{}"));
  // The parser's defaults and the struct's own initial values must agree; changing a default in
  // one place only breaks this.
  EXPECT_EQ(empty, EvaluationReport{});
  EXPECT_EQ(empty.performanceBand, "mixed");
  EXPECT_EQ(empty.overallScore, 0);
  EXPECT_TRUE(empty.dimensions.isEmpty() && empty.strengths.isEmpty() && empty.limitations.isEmpty());

  // Lists are read more leniently than single fields: an entry of the wrong type is skipped and
  // the rest of the report is kept. Unknown keys are ignored.
  const auto report = EvaluationReport::tryParse(QStringLiteral(R"({
    "performanceBand": "strong", "overallScore": 87.9, "summary": "Clear structure.",
    "dimensions": ["not an object", {"name": "Communication", "score": -3.7, "status": "assessed",
                   "evidenceCoverage": "partial", "feedback": "Pace yourself.",
                   "evidenceTimestamps": ["2026-04-01T09:01:00.000Z", 5, null]}, {}],
    "strengths": ["Concise", 1, true, "Structured", {"x": 1}],
    "improvements": [], "missedOpportunities": ["Ask about scale"], "nextSteps": [null], "limitations": ["Short"],
    "extra": {"ignored": true}
  })"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->performanceBand, "strong");
  EXPECT_EQ(report->overallScore, 87);
  EXPECT_EQ(report->summary, "Clear structure.");
  // Of the three entries the plain string is dropped, while the empty object stays as a dimension
  // made of defaults. The check is fatal because the indexing below relies on both.
  ASSERT_EQ(report->dimensions.size(), 2);
  const EvaluationDimension& d = report->dimensions[0];
  EXPECT_EQ(d.name, "Communication");
  // Rounding down would give -4 here. The negative value also shows that the parser does not clamp
  // scores to a scale.
  EXPECT_EQ(d.score, -3) << "cut toward zero";
  EXPECT_EQ(d.status, "assessed");
  EXPECT_EQ(d.evidenceCoverage, "partial");
  EXPECT_EQ(d.feedback, "Pace yourself.");
  EXPECT_EQ(d.evidenceTimestamps, QStringList{"2026-04-01T09:01:00.000Z"});
  EXPECT_EQ(report->dimensions[1], EvaluationDimension{});
  EXPECT_EQ(report->dimensions[1].name, "Unnamed");
  EXPECT_EQ(report->dimensions[1].status, "not_assessed");
  EXPECT_EQ(report->dimensions[1].evidenceCoverage, "missing");
  // The number, the boolean and the object are left out instead of being turned into text, and the
  // remaining strings keep their order.
  EXPECT_EQ(report->strengths, (QStringList{"Concise", "Structured"}));
  EXPECT_TRUE(report->improvements.isEmpty());
  EXPECT_EQ(report->missedOpportunities, QStringList{"Ask about scale"});
  EXPECT_TRUE(report->nextSteps.isEmpty());
  EXPECT_EQ(report->limitations, QStringList{"Short"});
}

TEST(Evaluation, TheBodyReachesTheBackendAsWrittenAndItsReviewFillsEveryPartOfTheReport) {
  devstack::DevStack stack;
  ASSERT_TRUE(stack.start());
  // The address has to be in the environment before the request is made, so that it goes to the
  // local stack. The setting holds for the whole process, hence its removal once the answer is in.
  qputenv("VANTRELLE_BACKEND_URL", stack.environment().value("VANTRELLE_BACKEND_URL").toUtf8());
  QByteArray received;
  // The observer keeps only the body sent to the evaluation path, so other requests cannot
  // overwrite it.
  stack.http().setObserver([&received](const devstack::HttpRequest& r) {
    if (r.path() == "/v1/evaluation") received = r.body;
  });
  const QString token = stack.module<devstack::CoreBackendModule>()->issueProxyToken("uid-eval");
  std::vector<SpeakerNode> nodes;
  // Eight question and answer pairs give just enough answers for a review. Each answer comes 30
  // seconds after its question, so a cited time tells whose turn it was.
  for (int i = 0; i < 8; ++i) {
    nodes.push_back(line(Speaker::interviewer, QStringLiteral("Question %1").arg(i), utc(9, i)));
    nodes.push_back(line(Speaker::candidate, QStringLiteral("Answer %1").arg(i), utc(9, i, 30)));
  }
  Session s = session(nodes);
  s.startTime = utc(9, 0);
  s.endTime = utc(9, 30);
  ASSERT_TRUE(canEvaluate(s));
  const QByteArray body = buildEvaluationPayload(s);
  const QString result = testing_support::runTask(requestEvaluation(body, *s.id, token));
  EXPECT_EQ(received, body) << "keys stay in their order on the wire";
  const auto report = EvaluationReport::tryParse(result);
  ASSERT_TRUE(report) << result.toStdString();
  qunsetenv("VANTRELLE_BACKEND_URL");

  // The stand-in answers as the service would: five dimensions on the five-point scale, one not
  // assessed, one with too little evidence, feedback that splits into what happened and what to
  // try, cited moments that are the candidate's own turns, raw stamps in the prose, and every list.
  EXPECT_EQ(report->performanceBand, "mixed");
  EXPECT_EQ(report->overallScore, 72);
  ASSERT_EQ(report->dimensions.size(), 5);
  QStringList answers;
  // The stamps are built in the form the payload uses, 2026-04-01T09:00:30.000Z for the first
  // answer, so cited moments can be compared as plain text.
  for (int i = 0; i < 8; ++i) answers << utc(9, i, 30).toUTC().toString(Qt::ISODateWithMs);
  int assessed = 0, low = 0, splitFeedback = 0;
  for (const EvaluationDimension& d : report->dimensions) {
    // A dimension that was not assessed must cite nothing, and it is left out of the one-to-five
    // range check.
    if (d.status != "assessed") {
      EXPECT_TRUE(d.evidenceTimestamps.isEmpty()) << d.name.toStdString();
      continue;
    }
    ++assessed;
    EXPECT_GE(d.score, 1) << d.name.toStdString();
    EXPECT_LE(d.score, 5) << d.name.toStdString();
    // Without this check an empty list would pass the loop below unseen.
    ASSERT_FALSE(d.evidenceTimestamps.isEmpty()) << d.name.toStdString();
    for (const QString& at : d.evidenceTimestamps) EXPECT_TRUE(answers.contains(at)) << at.toStdString();
    if (d.evidenceCoverage == "low") ++low;
    if (!formatEvaluationFeedback(d.feedback).tryNext.isEmpty()) ++splitFeedback;
  }
  EXPECT_EQ(assessed, 4);
  EXPECT_EQ(low, 1);
  EXPECT_GE(splitFeedback, 1);
  // The set drops equal scores, so its size is the number of different ones. The unassessed
  // dimension's score is counted too.
  QSet<int> scores;
  for (const EvaluationDimension& d : report->dimensions) scores.insert(d.score);
  EXPECT_GE(scores.size(), 3) << "the bars show more than one colour";
  // The raw summary must really hold a stamp; otherwise finding no "Z" in the cleaned text would
  // prove nothing.
  EXPECT_TRUE(report->summary.contains(answers.front()));
  EXPECT_FALSE(cleanEvaluationText(report->summary).contains("Z"))
      << cleanEvaluationText(report->summary).toStdString();
  for (const QStringList* list : {&report->strengths, &report->improvements, &report->missedOpportunities,
                                  &report->nextSteps, &report->limitations})
    EXPECT_FALSE(list->isEmpty());
}

}  // namespace
