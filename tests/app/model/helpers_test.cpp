// The small shared helpers of the data model.
#include "model/cached_resume.h"
#include "model/enums.h"
#include "model/session.h"
#include "model/session_languages.h"
#include "model/session_summary.h"
#include "model/speakable.h"

#include <engine/clock.h>

#include <gtest/gtest.h>

#include <QTimeZone>
#include <QUuid>

#include <set>

using namespace std::chrono_literals;

namespace {
// Fixes the model's "now" for one test.
struct FixedClock {
  explicit FixedClock(QDateTime at) : now(std::move(at)) {}
  QDateTime now;
  // The lambda reads the member on each call, so a test moves time on by assigning to now. It
  // holds this, so the object must stay where it was built. As now is declared first, it exists
  // before the clock and outlives it.
  engine::TestClock clock{[this] { return now; }};
};
}  // namespace

// A node is marked when its source differs from the last source that was set; nodes without one
// are passed over. Thus the third node's A is not new after the gap, while the A that follows B
// is.
TEST(MarkNewDiagrams, CountsADiagramWhenItFirstOccursOrChanges) {
  std::vector<SpeakerNode> nodes;
  for (const char* source : std::initializer_list<const char*>{"A", nullptr, "A", "B", "B", "A", ""}) {
    SpeakerNode n;
    // A null pointer leaves the source unset, while "" sets it to an empty string.
    if (source) n.diagramSource = QString::fromUtf8(source);
    nodes.push_back(n);
  }
  std::vector<bool> marks;
  for (const auto& m : markNewDiagrams(nodes)) marks.push_back(m.newDiagram);
  // An empty source is a set source.
  EXPECT_EQ(marks, (std::vector<bool>{true, false, false, true, false, true, true}));
  // Marks keep the order of the input and carry their node: index 3 is the first B.
  EXPECT_EQ(markNewDiagrams(nodes)[3].node, nodes[3]);
}

TEST(SessionDuration, MissingEndsCountAsNow) {
  FixedClock clock(QDateTime(QDate(2026, 4, 1), QTime(9, 0), QTimeZone::utc()));
  const QDateTime start = clock.now.addSecs(-60);
  // Both ends read as the same fixed now, so the difference is exactly zero.
  EXPECT_EQ(sessionDuration(std::nullopt, std::nullopt), 0ms);
  EXPECT_EQ(sessionDuration(start, std::nullopt), 60s);
  // With no start, now is the start and the end lies 60 seconds before it. Negative results are
  // kept, not clamped to zero.
  EXPECT_EQ(sessionDuration(std::nullopt, start), -60s);
  // The duration of an open session grows with the clock and keeps milliseconds: 60 s + 20 ms =
  // 60020 ms.
  clock.now = clock.now.addMSecs(20);
  EXPECT_EQ(sessionDuration(start, std::nullopt), 60020ms);
  EXPECT_EQ(sessionDuration(start, start.addSecs(-5)), -5s);
  SessionSummary summary;
  summary.startTime = start;
  summary.endTime = start.addSecs(90);
  EXPECT_EQ(summary.duration(), 90s);
}

TEST(LaunchConfigToSession, CopiesTheSessionFieldsAndDropsTheRest) {
  LaunchConfig config(QStringLiteral("Loop"), InterviewType::phoneCall);
  config.extraInstructions = QStringLiteral("extra");
  config.resumeSummary = QStringLiteral("r");
  config.jdSummary = QStringLiteral("j");
  config.projects = QStringLiteral("p");
  config.companyName = QStringLiteral("Acme");
  config.answerFormat = AnswerFormat::points;
  const QDateTime start = QDateTime::currentDateTime();
  SpeakerNode line;
  line.text = QStringLiteral("hi");
  const Session s = Session::fromLaunchConfig(
      config, {.id = QStringLiteral("x"), .nodes = {line}, .singleMicrophone = true, .startTime = start});
  // A converted session is not stored yet; the store gives it a key when it is put.
  EXPECT_EQ(s.isarId, objectdb::kNewId);
  EXPECT_EQ(s.title, "Loop");
  // The name passed to the config becomes the title, and extraInstructions arrives as
  // customPrompt.
  EXPECT_EQ(s.customPrompt, "extra");
  EXPECT_EQ(s.resumeSummary, "r");
  EXPECT_EQ(s.jdSummary, "j");
  EXPECT_EQ(s.companyName, "Acme");
  EXPECT_EQ(s.companyDomain, std::nullopt);
  EXPECT_EQ(s.interviewType, InterviewType::phoneCall);
  EXPECT_TRUE(s.singleMicrophone);
  EXPECT_EQ(s.startTime, start);
  EXPECT_EQ(s.endTime, std::nullopt);
  EXPECT_EQ(s.evaluationJson, std::nullopt);
  EXPECT_EQ(s.transcript, Transcript{std::vector<SpeakerNode>{line}});
  EXPECT_EQ(config.language, "en");
}

// Both entries share a file name and a summary, so different ids show that the id does not depend
// on the content.
TEST(CachedResumeCreate, GivesEachEntryAFreshVersion4Id) {
  FixedClock clock(QDateTime(QDate(2026, 4, 1), QTime(9, 0), QTimeZone::utc()));
  const auto a = CachedResume::create(QStringLiteral("a.pdf"), std::nullopt, QStringLiteral("s"));
  const auto b = CachedResume::create(QStringLiteral("a.pdf"), QStringLiteral("t"), QStringLiteral("s"));
  ASSERT_TRUE(a.id && b.id);
  EXPECT_NE(*a.id, *b.id);
  EXPECT_EQ(QUuid::fromString(*a.id).version(), QUuid::Random);
  EXPECT_EQ(a.isarId, objectdb::kNewId);
  // The creation time comes from the replaceable clock, which makes an exact comparison possible.
  EXPECT_EQ(a.createdAt, clock.now);
  EXPECT_EQ(a.cloudKey, std::nullopt);
  EXPECT_EQ(b.fullText, "t");
}

// Matching is case-sensitive. The accepted name is "assemblyai", so the enumerator's own spelling,
// "assemblyAi", is refused along with the empty name.
TEST(AsrModelFromProvider, MatchesExactNamesOnly) {
  EXPECT_EQ(asrModelFromProvider(QStringLiteral("deepgram")), AsrModelType::deepgram);
  EXPECT_EQ(asrModelFromProvider(QStringLiteral("soniox")), AsrModelType::soniox);
  EXPECT_EQ(asrModelFromProvider(QStringLiteral("assemblyai")), AsrModelType::assemblyAi);
  for (const char* name : {"Deepgram", "assemblyAi", ""}) {
    try {
      asrModelFromProvider(QString::fromUtf8(name));
      FAIL() << name;
    } catch (const std::logic_error& e) {
      // The message ends with the refused name as given, so for the empty name it stops after the
      // colon and space.
      EXPECT_EQ(std::string(e.what()), std::string("Unknown ASR provider from proxy: ") + name);
    }
  }
}

TEST(SessionLanguages, TableNamesAndRecogniserLanguage) {
  const auto& langs = sessionLanguages();
  // A fatal check, because index 27 is read below.
  ASSERT_EQ(langs.size(), 28u);
  EXPECT_EQ(langs[0].code, "en");
  EXPECT_EQ(langs[1].code, "auto");
  EXPECT_EQ(langs[27].name, "Vietnamese");
  std::set<QString> codes;
  for (const auto& l : langs) codes.insert(l.code);
  // A set drops duplicates, so 28 entries mean that no two languages share a code.
  EXPECT_EQ(codes.size(), 28u);
  EXPECT_EQ(sessionLanguageName(QStringLiteral("auto")), "Detect automatically");
  EXPECT_EQ(sessionLanguageName(QStringLiteral("zh")), "Chinese (Mandarin)");
  // An unknown code, a null string and an upper-case code fall back to the English name instead of
  // failing.
  EXPECT_EQ(sessionLanguageName(QStringLiteral("xx")), "English");
  EXPECT_EQ(sessionLanguageName(QString()), "English");
  EXPECT_EQ(sessionLanguageName(QStringLiteral("DE")), "English");
  // Automatic detection is expressed to the recogniser as no language at all.
  EXPECT_EQ(asrLanguage(QStringLiteral("auto")), std::nullopt);
  EXPECT_EQ(asrLanguage(QStringLiteral("en")), "en");
}

// Answer and clarify need unsent text or images, and either one is enough. Requirements and
// architect may be asked with neither.
TEST(CanAsk, AnswerAndClarifyNeedSomethingToSend) {
  struct Case {
    ResponseMode mode;
    bool unsent, images, expected;
  };
  for (const Case& c :
       {Case{ResponseMode::answer, false, false, false}, Case{ResponseMode::answer, false, true, true},
        Case{ResponseMode::answer, true, false, true}, Case{ResponseMode::clarify, false, false, false},
        Case{ResponseMode::clarify, true, true, true}, Case{ResponseMode::requirements, false, false, true},
        Case{ResponseMode::architect, false, false, true}})
    EXPECT_EQ(ResponseModeNeeds::canAsk(c.mode, c.unsent, c.images), c.expected) << nameOf(c.mode).toStdString();
}

TEST(Speakable, ReplacesDashesWithTheirWhitespaceAndNonBreakingHyphens) {
  struct Case {
    QString in, out;
  };
  for (const Case& c : {
           Case{QStringLiteral("one \u2014 two"), QStringLiteral("one, two")},
           Case{QStringLiteral("one\u2014two"), QStringLiteral("one, two")},
           Case{QStringLiteral("one  \n\u2014\n\t two"), QStringLiteral("one, two")},
           Case{QStringLiteral("one\u00a0\u2014two"), QStringLiteral("one, two")},
           Case{QStringLiteral("well\u2011known"), QStringLiteral("well-known")},
           Case{QStringLiteral("plain - text, as is"), QStringLiteral("plain - text, as is")},
           Case{QStringLiteral("\u2014"), QStringLiteral(", ")},
       })
    EXPECT_EQ(speakable(c.in), c.out) << c.in.toStdString();
}

TEST(Enumerations, NamesAndLabels) {
  // Each name must lead back to its own value, which would fail if two values shared a name.
  for (InterviewType t : kInterviewTypes) EXPECT_EQ(enumFromName<InterviewType>(nameOf(t)), t);
  for (AsrModelType t : kAsrModelTypes) EXPECT_EQ(enumFromName<AsrModelType>(nameOf(t)), t);
  // Lookup is case-sensitive and gives no value for an unknown name.
  EXPECT_EQ(enumFromName<ResponseMode>(u"Answer"), std::nullopt);
  // Sessions store the interview type as this number, so renumbering the enumerators would change
  // what existing records mean.
  EXPECT_EQ(static_cast<int>(InterviewType::systemDesign), 3);
  EXPECT_EQ(static_cast<int>(ResponseMode::requirements), 0);
  EXPECT_EQ(label(InterviewType::systemDesign), "System Design");
  EXPECT_EQ(description(InterviewType::defaultInterview),
            "Automatically handles behavioral, technical, and design rounds");
  EXPECT_EQ(label(Speaker::ai), "AI");
  EXPECT_EQ(label(AnswerFormat::points), "Bullet points");
  EXPECT_EQ(label(AnswerLength::concise), "Short");
}
