/*
 * Checks how stored scheduled sessions are read, turned into a launch configuration, sorted and
 * watched. The plain tests feed hand-built snapshots to ScheduledSession::fromDoc or set the
 * fields directly, so they need no server. The watch tests start a DevStack for each test, sign an
 * account in and write documents straight into the stack's store, while the client under test
 * picks the changes up by polling. What arrives there depends on the event loop, so these tests
 * wait with waitUntil before they look at a list. The account's uid is part of each document path,
 * which is why sign-in comes before the first put().
 */
#include "model/scheduled_session.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/firestore.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Document references need a client; this one never reaches the network.
cloud::DocumentRef scheduledRef(const QString& id) {
  // Both objects are static so that they outlive the references handed out, and the app comes
  // first because the Firestore client is built on it and must be destroyed before it.
  static cloud::CloudApp app(cloud::CloudOptions{});
  static cloud::Firestore fs(app, nullptr);
  return fs.collection("Users").doc("u1").collection("Scheduled").doc(id);
}

// Builds a snapshot of an existing document by hand. The id reaches the session only through the
// reference, so the default "d1" is what the first test expects back.
cloud::DocumentSnapshot doc(const QVariantMap& data, const QString& id = "d1") {
  cloud::DocumentSnapshot s;
  s.ref = scheduledRef(id);
  s.exists = true;
  s.data = data;
  return s;
}

// Reading an empty document must not fail: the title, type, state and source get defaults, and the
// other keys stay absent so that a launch can tell "not chosen" from a value.
TEST(ScheduledSessionRead, AnEmptyDocumentReadsAsTheDefaults) {
  const ScheduledSession s = ScheduledSession::fromDoc(doc({}));
  EXPECT_EQ(s.id, "d1");
  EXPECT_EQ(s.title, "Untitled session");
  EXPECT_EQ(s.interviewType, InterviewType::defaultInterview);
  EXPECT_FALSE(s.startTime);
  EXPECT_EQ(s.state, "planned");
  EXPECT_EQ(s.source, "desktop");
  EXPECT_FALSE(s.companyName || s.companyDomain || s.resumeSummary || s.projects || s.jdSummary || s.additionalPrompt ||
               s.answerFormat || s.language || s.useDefaultInstructions);
}

TEST(ScheduledSessionRead, MalformedKeysReadAsAbsentAndTextsKeepTheirSpaces) {
  // Given in UTC so that the check below can convert the value read back with toUTC() and compare
  // it whatever the machine's time zone is.
  const QDateTime start(QDate(2026, 3, 2), QTime(14, 30), QTimeZone::utc());
  const ScheduledSession s = ScheduledSession::fromDoc(doc({
      {"title", "  Onsite  loop "},
      {"interviewType", "systemDesign"},
      {"startTime", QVariant::fromValue(cloud::Timestamp::fromDateTime(start))},
      {"companyName", "   "},
      {"companyDomain", 42},
      {"answerFormat", "points"},
      {"language", "auto"},
      {"useDefaultInstructions", false},
      {"state", "launched"},
      {"source", "mcp"},
      {"timeZone", "Europe/Paris"},
  }));
  EXPECT_EQ(s.title, "  Onsite  loop ");
  EXPECT_EQ(s.interviewType, InterviewType::systemDesign);
  ASSERT_TRUE(s.startTime);
  EXPECT_EQ(s.startTime->toUTC(), start);
  // QDateTime equality compares instants and ignores the time spec, so the conversion to local
  // time needs this check of its own.
  EXPECT_EQ(s.startTime->timeSpec(), Qt::LocalTime);
  // A name of three spaces and a domain of the wrong type, 42, both read as absent, while the
  // spaces in and around the title above are kept.
  EXPECT_FALSE(s.companyName);
  EXPECT_FALSE(s.companyDomain);
  EXPECT_EQ(s.answerFormat, AnswerFormat::points);
  EXPECT_EQ(s.language, "auto");
  EXPECT_EQ(s.useDefaultInstructions, false);
  EXPECT_EQ(s.state, "launched");
  EXPECT_EQ(s.source, "mcp");

  struct Case {
    QVariantMap data;
    InterviewType type;
    std::optional<AnswerFormat> format;
    std::optional<QString> language;
    QString source;
  };
  // Enum texts are matched with their case, so "SystemDesign" falls back to the default interview
  // and "Points" reads as no format. The languages "xx" and "EN" are dropped in the same way. An
  // unknown source such as "phone" becomes "desktop", but "web" is kept.
  const std::vector<Case> cases = {
      {{{"interviewType", "SystemDesign"}, {"answerFormat", "Points"}, {"language", "xx"}, {"source", "phone"}},
       InterviewType::defaultInterview,
       std::nullopt,
       std::nullopt,
       "desktop"},
      {{{"interviewType", 3}, {"answerFormat", 1}, {"language", "EN"}, {"source", "web"}},
       InterviewType::defaultInterview,
       std::nullopt,
       std::nullopt,
       "web"},
  };
  for (const Case& c : cases) {
    const ScheduledSession r = ScheduledSession::fromDoc(doc(c.data));
    EXPECT_EQ(r.interviewType, c.type);
    EXPECT_EQ(r.answerFormat, c.format);
    EXPECT_EQ(r.language, c.language);
    EXPECT_EQ(r.source, c.source);
  }
}

// These two keys are strict where the others fall back: a text in place of the timestamp or the
// flag throws. An explicit null is not a mistyped value and reads as absent.
TEST(ScheduledSessionRead, AMistypedTimeOrInstructionFlagFailsTheRead) {
  EXPECT_THROW(ScheduledSession::fromDoc(doc({{"startTime", "2026-03-02T14:30:00Z"}})), ScheduledSessionFormatError);
  EXPECT_THROW(ScheduledSession::fromDoc(doc({{"useDefaultInstructions", "yes"}})), ScheduledSessionFormatError);
  const ScheduledSession nulls = ScheduledSession::fromDoc(
      doc({{"startTime", QVariant::fromValue(nullptr)}, {"useDefaultInstructions", QVariant::fromValue(nullptr)}}));
  EXPECT_FALSE(nulls.startTime);
  EXPECT_FALSE(nulls.useDefaultInstructions);
}

TEST(ScheduledSessionLaunch, InstructionsFormatLengthAndLanguage) {
  AppSettings settings;
  settings.contextAdditionalPrompt = "  Keep it short.  ";
  settings.answerFormat = AnswerFormat::points;
  settings.answerLength = AnswerLength::detailed;
  settings.sessionLanguage = "de";

  // The document sets neither format nor language, so the rows below show what the settings, or
  // the built-in defaults, supply for them.
  ScheduledSession s = ScheduledSession::fromDoc(doc({{"title", "Loop"},
                                                      {"additionalPrompt", "\n Mention Kafka. "},
                                                      {"companyName", "Acme"},
                                                      {"resumeSummary", "Ten years of C++"}}));
  struct Case {
    std::optional<bool> useDefault;
    std::optional<AppSettings> settings;
    QString instructions;
    AnswerFormat format;
    AnswerLength length;
    QString language;
  };
  // Only an explicit false drops the default instructions; an unset flag counts as true. Both
  // texts are trimmed and joined by a blank line, the settings' text first: "  Keep it short.  "
  // and "\n Mention Kafka. " give "Keep it short.\n\nMention Kafka.". Without settings, the last
  // row falls back to prose, concise and "en".
  const std::vector<Case> cases = {
      {false, settings, "Mention Kafka.", AnswerFormat::points, AnswerLength::detailed, "de"},
      {true, settings, "Keep it short.\n\nMention Kafka.", AnswerFormat::points, AnswerLength::detailed, "de"},
      {std::nullopt, settings, "Keep it short.\n\nMention Kafka.", AnswerFormat::points, AnswerLength::detailed, "de"},
      {std::nullopt, std::nullopt, "Mention Kafka.", AnswerFormat::prose, AnswerLength::concise, "en"},
  };
  for (const Case& c : cases) {
    // The same session serves every row, so this flag must be set before each conversion.
    s.useDefaultInstructions = c.useDefault;
    const LaunchConfig config = s.toLaunchConfig(c.settings);
    EXPECT_EQ(config.extraInstructions, c.instructions);
    EXPECT_EQ(config.answerFormat, c.format);
    EXPECT_EQ(config.answerLength, c.length);
    EXPECT_EQ(config.language, c.language);
    EXPECT_EQ(config.title, "Loop");
    EXPECT_EQ(config.companyName, "Acme");
    // An absent domain stays absent in the configuration, whereas an absent job description
    // summary turns into an empty text.
    EXPECT_FALSE(config.companyDomain);
    EXPECT_EQ(config.resumeSummary, "Ten years of C++");
    EXPECT_EQ(config.jdSummary, "");
  }
  // The session's own choices win over the settings.
  s.answerFormat = AnswerFormat::prose;
  s.language = "auto";
  const LaunchConfig own = s.toLaunchConfig(settings);
  EXPECT_EQ(own.answerFormat, AnswerFormat::prose);
  EXPECT_EQ(own.language, "auto");
  // This session sets no length of its own, so the settings' detailed still applies beside the
  // overridden format and language.
  EXPECT_EQ(own.answerLength, AnswerLength::detailed);
}

TEST(ScheduledSessionTime, MissedOnlyAfterAnHourAndSortedByTimeThenTitle) {
  ScheduledSession s;
  const QDateTime start(QDate(2026, 1, 5), QTime(9, 0));
  // Without a start time a session cannot be missed, however late it is.
  EXPECT_FALSE(s.isMissed(start.addDays(10)));
  s.startTime = start;
  // The limit is exclusive: exactly 3600 s after the start is still in time, and one millisecond
  // more is missed.
  EXPECT_FALSE(s.isMissed(start.addSecs(3600)));
  EXPECT_TRUE(s.isMissed(start.addMSecs(3600 * 1000 + 1)));

  auto make = [](QString title, std::optional<QDateTime> t) {
    ScheduledSession x;
    x.title = std::move(title);
    x.startTime = t;
    return x;
  };
  // The input is out of order on both keys. Timed sessions come first by time, nine before ten,
  // although "ten" was put in first; those without a time follow by title, "A" before "b".
  ScheduledSessions list = {make("ten", start.addSecs(3600)), make("b", std::nullopt), make("nine", start),
                            make("A", std::nullopt)};
  sortPlanned(list);
  QStringList titles;
  for (const auto& x : list) titles << x.title;
  EXPECT_EQ(titles, (QStringList{"nine", "ten", "A", "b"}));
}

// Gives each test its own server stack and a signed-in client that polls it. Tests write through
// put(), which goes around the client, so a watch can learn of a change only from the server.
class ScheduledWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    const auto env = stack.environment();
    // The variables go into the process environment before fromBuild() below makes the client's
    // options, so keep this order.
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    options = cloud::CloudOptions::fromBuild();
    app = std::make_unique<cloud::CloudApp>(options);
    auth = std::make_unique<cloud::Auth>(*app, std::make_unique<cloud::MemoryTokenStore>());
    fs = std::make_unique<cloud::Firestore>(*app, auth.get());
    // A short interval lets the watches notice a put() well within the time the tests wait.
    fs->setPollIntervalMs(50);
    // The account has to exist before the sign-in on the next line, whose uid names the user
    // document that put() writes under.
    stack.module<devstack::AuthModule>()->createAccount("ann@example.test", "secret-1", true);
    uid = runTask(auth->signInWithEmailAndPassword("ann@example.test", "secret-1")).uid;
    store = stack.module<devstack::FirestoreModule>();
  }
  // Fields must be in Firestore's typed form, as str() and ts() build them. The malformed-document
  // test relies on a second put() with the same id replacing the whole document: it mends "bad" by
  // leaving startTime out.
  void put(const QString& id, const QJsonObject& fields) {
    store->putDocument({"Users", uid, "Scheduled", id}, fields);
  }

  // The order of these members matters, since they are destroyed in reverse: the Firestore client
  // goes before the auth it uses, auth before the app, and the server stack last.
  devstack::DevStack stack;
  cloud::CloudOptions options;
  std::unique_ptr<cloud::CloudApp> app;
  std::unique_ptr<cloud::Auth> auth;
  std::unique_ptr<cloud::Firestore> fs;
  // Borrowed from the stack, and null until SetUp has run.
  devstack::FirestoreModule* store = nullptr;
  QString uid;
};

// Wraps a text as Firestore's JSON encodes a string value; ts() does the same for a timestamp.
QJsonObject str(const QString& s) { return {{"stringValue", s}}; }
QJsonObject ts(const QString& s) { return {{"timestampValue", s}}; }

QStringList ids(const ScheduledSessions& list) {
  QStringList out;
  for (const auto& s : list) out << s.id;
  return out;
}

// The planned filter works on the stored field: "nostate" would read as planned by default, yet
// only the full watch lists it.
TEST_F(ScheduledWatchTest, PlannedAreTheDocumentsTheServerFindsPlannedAndLaunchingRemovesOne) {
  put("at10", {{"title", str("ten")}, {"state", str("planned")}, {"startTime", ts("2026-05-01T10:00:00Z")}});
  put("nostate", {{"title", str("b")}});
  put("done", {{"title", str("old")}, {"state", str("launched")}});
  put("at9", {{"title", str("nine")}, {"state", str("planned")}, {"startTime", ts("2026-05-01T09:00:00Z")}});
  put("b", {{"title", str("b")}, {"state", str("planned")}});

  // Each snapshot appends a list, so back() is the newest. The vectors are declared before the
  // subscriptions because the callbacks hold references to them.
  std::vector<ScheduledSessions> planned, all;
  auto plannedSub = watchPlannedSessions(*fs, uid).listen([&](ScheduledSessions s) { planned.push_back(s); });
  auto allSub = watchScheduledSessions(*fs, uid).listen([&](ScheduledSessions s) { all.push_back(s); });
  ASSERT_TRUE(waitUntil([&] { return !planned.empty() && !all.empty(); }));
  EXPECT_EQ(ids(planned.back()), (QStringList{"at9", "at10", "b"}));
  EXPECT_EQ(all.back().size(), 5u);

  // Launching updates the document rather than replacing it: state, sessionId and updatedAt are
  // written and the title must survive.
  runTask(markScheduledLaunched(*fs, uid, "at10", "live-7"));
  const auto fields = store->documentFields({"Users", uid, "Scheduled", "at10"});
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->value("state").toObject().value("stringValue").toString(), "launched");
  EXPECT_EQ(fields->value("sessionId").toObject().value("stringValue").toString(), "live-7");
  EXPECT_TRUE(fields->value("updatedAt").toObject().contains("timestampValue"));
  EXPECT_EQ(fields->value("title").toObject().value("stringValue").toString(), "ten");
  ASSERT_TRUE(waitUntil([&] { return ids(planned.back()) == QStringList{"at9", "b"}; }));

  // An id without a document makes the call fail instead of passing silently.
  EXPECT_THROW(runTask(markScheduledLaunched(*fs, uid, "gone", "live-8")), cloud::FirestoreException);
}

TEST_F(ScheduledWatchTest, AMalformedDocumentFailsTheSnapshotsOfTheFullWatchAndIsOnlySkippedByThePlannedOne) {
  // Each document is malformed in a strict key, but "bad" is cancelled, so the planned query does
  // not return it, while "badPlanned" does reach that watch.
  put("bad", {{"startTime", str("tomorrow")}, {"state", str("cancelled")}});
  put("badPlanned", {{"state", str("planned")}, {"useDefaultInstructions", str("yes")}});
  put("good", {{"title", str("good")}, {"state", str("planned")}});
  // Two ways to hear of an error are kept apart: the watch's own callback receives the read
  // failure, while the listener's error handler must stay silent, as ended being false shows.
  std::exception_ptr error;
  bool ended = false;
  std::vector<ScheduledSessions> lists;
  auto sub = watchScheduledSessions(*fs, uid, [&](std::exception_ptr e) { error = e; })
                 .listen([&](ScheduledSessions s) { lists.push_back(s); }, [&](std::exception_ptr) { ended = true; });
  ASSERT_TRUE(waitUntil([&] { return error != nullptr; }));
  // One unreadable document withholds the whole list, even though "good" could be read.
  EXPECT_TRUE(lists.empty());
  EXPECT_THROW(std::rethrow_exception(error), ScheduledSessionFormatError);
  // The watch goes on: with both mended, the next snapshot is read afresh.
  put("bad", {{"state", str("cancelled")}});
  put("badPlanned", {{"state", str("planned")}});
  // Asks for a poll at once, after both documents are mended, since one malformed document left
  // over would fail the snapshot again.
  fs->pollWatchesNow();
  ASSERT_TRUE(waitUntil([&] { return !lists.empty(); }));
  EXPECT_EQ(ids(lists.back()), (QStringList{"bad", "badPlanned", "good"}));
  EXPECT_FALSE(ended);
  put("bad", {{"startTime", str("tomorrow")}, {"state", str("cancelled")}});
  put("badPlanned", {{"state", str("planned")}, {"useDefaultInstructions", str("yes")}});

  QStringList log;
  // Qt takes a plain function pointer as message handler, so the lambda cannot capture the log and
  // reaches it through this static pointer.
  static QStringList* sink = nullptr;
  sink = &log;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { sink->append(m); });
  std::vector<ScheduledSessions> planned;
  std::exception_ptr plannedError;
  auto plannedSub = watchPlannedSessions(*fs, uid).listen([&](ScheduledSessions s) { planned.push_back(s); },
                                                          [&](std::exception_ptr e) { plannedError = e; });
  const bool arrived = waitUntil([&] { return !planned.empty() || plannedError; });
  // Restored before any ASSERT can leave the test, because the handler writes to the local log,
  // which would be gone by then.
  qInstallMessageHandler(previous);
  ASSERT_TRUE(arrived);
  EXPECT_FALSE(plannedError);
  ASSERT_FALSE(planned.empty());
  EXPECT_EQ(ids(planned.back()), (QStringList{"good"}));
  // At least one line rather than exactly one, as further polls may report the same document
  // again.
  EXPECT_GE(log.filter("Skipped the malformed scheduled session badPlanned").size(), 1) << log.join('\n').toStdString();
  // The colon in the pattern keeps a line about "badPlanned" from matching.
  EXPECT_TRUE(log.filter("session bad:").isEmpty()) << "another state's document is not even read";
}

}  // namespace
