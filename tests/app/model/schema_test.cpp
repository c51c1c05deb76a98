// The stored collections through the real schema: round trips, read defaults, indexes,
// projections, watches and the settings writer.
#include "object_store.h"
#include "model/schema.h"
#include "model/session_query.h"
#include "model/settings_writer.h"

#include <objectdb/embedded.h>

#include <test_loop.h>

#include <gtest/gtest.h>

#include <QCborArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>

using objectdb::Row;
using objectdb::Value;
using objectdb::WriteTxn;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Gives each test its own empty database in a temporary directory. Database calls are coroutines,
// and runTask drives each one to its end, so the tests can use the results in plain sequence.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = runTask(objectdb::Database::open(dir.path(), objectStoreSchemas()));
  }
  // Closing happens before the members are destroyed, so the database is shut while its directory
  // still exists.
  void TearDown() override { runTask(db->close()); }

  // Stores a raw row, as an older or foreign writer would have left it.
  void putRaw(const QString& collection, objectdb::Id id, Row row) {
    // The row skips the typed adapters, so a slot can hold a value that they would not write. The
    // lambda captures copies, so the transaction does not depend on the arguments of this call.
    runTask(db->writeTxn([=](WriteTxn& txn) { txn.putRow(collection, id, row); }));
  }

  // Declared before db so that it is destroyed after it; its destructor removes the directory.
  QTemporaryDir dir;
  ObjectDatabase db;
};

// Local times on both sides of the spring-forward change of the test's time zone.
QDateTime beforeDst() { return QDateTime(QDate(2026, 3, 29), QTime(1, 30, 15, 250)); }
// The clock readings are almost two hours apart, but one of those hours is skipped by the change.
// The uneven milliseconds reveal any rounding to whole seconds.
QDateTime afterDst() { return QDateTime(QDate(2026, 3, 29), QTime(3, 30, 0, 999)); }

// Builds a session with most fields set to something other than their default, so that a field
// lost in storage shows up. The isarId is left alone for put to assign.
Session fullSession() {
  Session s;
  s.id = QStringLiteral("session-1");
  s.title = QStringLiteral("Staff engineer — Ünïcode");
  s.startTime = beforeDst();
  s.endTime = afterDst();
  s.companyName = QStringLiteral("Acme");
  s.companyDomain = QStringLiteral("acme.example");
  s.customPrompt = QString();  // empty, not absent
  s.resumeSummary = QStringLiteral("resume");
  s.jdSummary = QStringLiteral("jd");
  s.interviewType = InterviewType::systemDesign;
  s.singleMicrophone = true;
  s.evaluationJson = QStringLiteral("{\"score\":3}");
  SpeakerNode asked{QStringLiteral("Design a cache"), Speaker::interviewer, beforeDst(), std::nullopt, std::nullopt};
  // The first image holds a zero byte, hence the explicit length of 6. The second has no bytes and
  // the third has empty bytes, two states that must stay apart in storage.
  SpeakerNode answer{QStringLiteral("Use LRU"), Speaker::ai, afterDst(),
                     std::vector<ImageAttachment>{{QByteArray("\x89PNG\0\1", 6)}, {std::nullopt}, {QByteArray()}},
                     QStringLiteral("flowchart TD; A-->B")};
  // A node with nothing set checks that defaults and absent fields survive next to full nodes.
  SpeakerNode bare;
  s.transcript = Transcript{std::vector<SpeakerNode>{asked, answer, bare}};
  return s;
}

}  // namespace

TEST_F(SchemaTest, EveryCollectionRoundTripsWithDatesAsTheSameInstantInLocalTime) {
  // In a zone without this change, the date checks below would pass without testing it, so the
  // test stops here instead.
  ASSERT_TRUE(QDateTime(QDate(2026, 3, 29), QTime(1, 30)).isDaylightTime() !=
              QDateTime(QDate(2026, 3, 29), QTime(3, 30)).isDaylightTime())
      << "the test's time zone must change to daylight time on 2026-03-29";
  Session s = fullSession();
  // put writes the assigned key back into s. The next line depends on that, and so does the
  // comparison of whole records.
  runTask(sessions(db).put(s));
  const auto back = runTask(sessions(db).get(s.isarId));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  // QDateTime equality compares instants and ignores the time specification, so that has to be
  // checked separately.
  EXPECT_EQ(back->startTime->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(back->endTime->toMSecsSinceEpoch(), afterDst().toMSecsSinceEpoch());
  // From 01:30:15.250 to 03:30:00.999 the clock moves 1:59:45.749. Without the skipped hour
  // 3,585,749 ms remain, which is one hour less 15 s plus 749 ms.
  EXPECT_EQ(back->getSessionDuration(), std::chrono::milliseconds(3600 * 1000 - 15 * 1000 + 749));

  // An instant given in UTC comes back as the same instant, as local time.
  Session utc;
  // This is 999 ms before the epoch, so the stored value is negative and must not be rounded to a
  // whole second.
  utc.startTime = QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 1), Qt::UTC);
  runTask(sessions(db).put(utc));
  const auto utcBack = runTask(sessions(db).get(utc.isarId));
  EXPECT_EQ(utcBack->startTime->toMSecsSinceEpoch(), utc.startTime->toMSecsSinceEpoch());
  EXPECT_EQ(utcBack->startTime->timeSpec(), Qt::LocalTime);

  // These values differ from the defaults where this test file shows them, such as 0.9 for the
  // opacity and "system" for the theme, so a dropped slot would not go unnoticed.
  AppSettings settings;
  settings.hudOpacity = 0.55;
  settings.hotkeysJson = QStringLiteral("{}");
  settings.contextAdditionalPrompt = QStringLiteral("be brief");
  settings.themeMode = QStringLiteral("dark");
  settings.micDeviceId = QStringLiteral("mic");
  settings.systemDeviceId = QStringLiteral("sys");
  settings.hideFromTaskbar = true;
  // Both numbers are exact in binary, so comparing them for equality is sound.
  settings.voiceProfile = std::vector<double>{0.25, -1.5};
  settings.syncEnabled = true;
  settings.syncResumes = true;
  settings.answerFormat = AnswerFormat::points;
  settings.answerLength = AnswerLength::detailed;
  settings.companionInstallId = QStringLiteral("install");
  settings.sessionLanguage = QStringLiteral("de");
  runTask(appSettings(db).put(settings));
  // Settings are a single record under the fixed key 0, so no assigned key is needed to read them.
  EXPECT_EQ(runTask(appSettings(db).get(0)), settings);

  CachedResume resume = CachedResume::create(QStringLiteral("cv.pdf"), QStringLiteral("full"), QStringLiteral("sum"));
  resume.cloudKey = QStringLiteral("k");
  resume.projects = QStringLiteral("p");
  runTask(cachedResumes(db).put(resume));
  EXPECT_EQ(runTask(cachedResumes(db).get(resume.isarId)), resume);

  TailoredResume tailored{objectdb::kNewId, QStringLiteral("cv.pdf"), QStringLiteral("jd"), QStringLiteral("{}"),
                          afterDst()};
  runTask(tailoredResumes(db).put(tailored));
  EXPECT_EQ(runTask(tailoredResumes(db).get(tailored.isarId)), tailored);

  StickyNote note{objectdb::kNewId, QStringLiteral("n1"), QStringLiteral("hello"), NoteColor::violet, beforeDst()};
  runTask(stickyNotes(db).put(note));
  EXPECT_EQ(runTask(stickyNotes(db).get(note.isarId)), note);
}

TEST_F(SchemaTest, AbsentListElementsReadAsEmptyObjects) {
  // A transcript whose node list and image list hold null elements, as another writer may store.
  QCborArray image{QCborValue(QByteArray("img"))};
  // Embedded objects are arrays read by position. Here slot 1 holds the image list and slot 2 the
  // speaker, where 1 means candidate.
  QCborArray node{QCborValue(QCborValue::Null), QCborArray{QCborValue(QCborValue::Null), image}, qint64(1),
                  QStringLiteral("t"), QCborValue(QCborValue::Null)};
  // Slot 0 of a transcript is its node list, and the first element of that list is null.
  QCborArray transcript{QCborArray{QCborValue(QCborValue::Null), node}};
  // Session properties have the ids 0 to 12, so 13 slots make a full row.
  Row row(13);
  row[SessionProperty::transcript] = objectdb::embedded::encode(transcript);
  putRaw(QStringLiteral("Session"), 5, row);
  const auto s = runTask(sessions(db).get(5));
  ASSERT_TRUE(s && s->transcript && s->transcript->nodes);
  const auto& nodes = *s->transcript->nodes;
  ASSERT_EQ(nodes.size(), 2u);
  // A null element becomes a default node instead of being dropped, so the nodes after it keep
  // their positions.
  EXPECT_EQ(nodes[0], SpeakerNode{});
  EXPECT_EQ(nodes[0].speaker, Speaker::interviewer);
  EXPECT_EQ(nodes[1].speaker, Speaker::candidate);
  ASSERT_TRUE(nodes[1].images);
  ASSERT_EQ(nodes[1].images->size(), 2u);
  // The same holds for images: the null one stays in place as an attachment without bytes.
  EXPECT_EQ((*nodes[1].images)[0].bytes, std::nullopt);
  EXPECT_EQ((*nodes[1].images)[1].bytes, QByteArray("img"));
}

TEST_F(SchemaTest, MissingAndOutOfRangeStoredValuesReadAsTheirDefaults) {
  struct Case {
    const char* name;
    int property;
    Value stored;
  };
  // Rows hold only the one slot (shorter rows are what older records look like).
  auto sessionWith = [&](int property, Value v) {
    // The row ends at the tested slot. Slots before it hold empty values and slots after it do not
    // exist, and both must read as defaults.
    Row row(static_cast<std::size_t>(property) + 1);
    row[static_cast<std::size_t>(property)] = std::move(v);
    // Each call writes to key 1 and so replaces the row of the call before.
    putRaw(QStringLiteral("Session"), 1, row);
    return *runTask(sessions(db).get(1));
  };
  // A valid number comes first, to show that the slot is really read and the defaults below are
  // not the only possible outcome.
  EXPECT_EQ(sessionWith(SessionProperty::interviewType, std::int64_t(3)).interviewType, InterviewType::systemDesign);
  for (const Case& c : {Case{"byte 7", SessionProperty::interviewType, std::int64_t(7)},
                        Case{"negative", SessionProperty::interviewType, std::int64_t(-1)},
                        Case{"missing", SessionProperty::interviewType, Value{}}}) {
    const Session s = sessionWith(c.property, c.stored);
    // Too large, negative and missing values all read as behavioral, not as the enumerator named
    // defaultInterview.
    EXPECT_EQ(s.interviewType, InterviewType::behavioral) << c.name;
    EXPECT_FALSE(s.singleMicrophone) << c.name;
    EXPECT_EQ(s.transcript, std::nullopt) << c.name;
    EXPECT_EQ(s.title, std::nullopt) << c.name;
  }
  // A speaker byte outside 0-2 in a stored node reads as the interviewer.
  QCborArray node{QCborValue(QCborValue::Null), QCborValue(QCborValue::Null), qint64(9)};
  // The outer array is the transcript, the next one its node list, and node has only three slots,
  // so it is a shortened object as well.
  const Session odd =
      sessionWith(SessionProperty::transcript, objectdb::embedded::encode(QCborArray{QCborArray{node}}));
  EXPECT_EQ(odd.transcript->nodes->at(0).speaker, Speaker::interviewer);
  // A byte string that is not valid CBOR makes the transcript absent instead of making the whole
  // read fail. The length is given because the second byte is zero.
  EXPECT_EQ(sessionWith(SessionProperty::transcript, QByteArray("\xff\x00", 2)).transcript, std::nullopt);

  putRaw(QStringLiteral("AppSettings"), 0, {});
  // A row with no slots at all must equal a default-constructed record.
  const AppSettings empty = *runTask(appSettings(db).get(0));
  EXPECT_EQ(empty, AppSettings{});
  EXPECT_EQ(empty.themeMode, "system");
  EXPECT_EQ(empty.hudOpacity, 0.9);
  EXPECT_EQ(empty.contextAdditionalPrompt, "");

  Row odd14(14);
  // These two enums are stored by name, unlike the interview type. "Points" has the wrong case and
  // "long" is no known name, so each falls back to its default.
  odd14[AppSettingsProperty::answerFormat] = QStringLiteral("Points");
  odd14[AppSettingsProperty::answerLength] = QStringLiteral("long");
  odd14[AppSettingsProperty::hudOpacity] = std::nan("");
  putRaw(QStringLiteral("AppSettings"), 0, odd14);
  const AppSettings named = *runTask(appSettings(db).get(0));
  EXPECT_EQ(named.answerFormat, AnswerFormat::prose);
  EXPECT_EQ(named.answerLength, AnswerLength::concise);
  EXPECT_EQ(named.hudOpacity, 0.9);
  AppSettings nanWritten;
  // The same rule is checked through the typed put: a NaN opacity written by the app also reads
  // back as 0.9.
  nanWritten.hudOpacity = std::nan("");
  runTask(appSettings(db).put(nanWritten));
  EXPECT_EQ(runTask(appSettings(db).get(0))->hudOpacity, 0.9);

  putRaw(QStringLiteral("CachedResume"), 1, {});
  const CachedResume r = *runTask(cachedResumes(db).get(1));
  // Missing text in a required field reads as an empty string, while the optional id stays absent.
  EXPECT_EQ(r.fileName, "");
  EXPECT_EQ(r.summary, "");
  EXPECT_EQ(r.id, std::nullopt);

  putRaw(QStringLiteral("TailoredResume"), 1, {});
  const TailoredResume t = *runTask(tailoredResumes(db).get(1));
  // A missing creation time reads as the epoch in local time, not as an absent value, although the
  // field itself is optional.
  EXPECT_EQ(t.createdAt->toMSecsSinceEpoch(), 0);
  EXPECT_EQ(t.createdAt->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(t.jdText, "");

  // The row's only slot holds the colour number 5, which reads as amber.
  putRaw(QStringLiteral("StickyNote"), 1, {std::int64_t(5)});
  EXPECT_EQ(runTask(stickyNotes(db).get(1))->color, NoteColor::amber);
}

TEST_F(SchemaTest, SessionsReplaceByIdWhileResumesRefuseADuplicateId) {
  LaunchConfig config(QStringLiteral("First"), InterviewType::technical);
  Session first = Session::fromLaunchConfig(config, {.id = QStringLiteral("s1")});
  runTask(sessions(db).put(first));
  config.title = QStringLiteral("Checkpoint");
  Session checkpoint = Session::fromLaunchConfig(config, {.id = QStringLiteral("s1")});
  // The checkpoint has no key of its own yet, but its id matches the first session, so it takes
  // that session's place instead of becoming another record.
  runTask(sessions(db).put(checkpoint));
  Session other = Session::fromLaunchConfig(config, {.id = QStringLiteral("S1")});  // case matters
  runTask(sessions(db).put(other));
  const auto all = runTask(sessions(db).getAll());
  // Two records remain from three puts: the checkpoint and "S1".
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].title, "Checkpoint");
  // Both remaining sessions have the title Checkpoint, so the key is what proves that the lookup
  // found the right one.
  EXPECT_EQ(runTask(SessionQuery(sessions(db)).idEqualTo(QStringLiteral("s1")).findFirst())->isarId, checkpoint.isarId);

  CachedResume a = CachedResume::create(QStringLiteral("a"), std::nullopt, QString());
  CachedResume b = CachedResume::create(QStringLiteral("b"), std::nullopt, QString());
  b.id = a.id;
  runTask(cachedResumes(db).put(a));
  // Resumes have a unique id as well, but a clash throws instead of replacing the stored entry.
  EXPECT_THROW(runTask(cachedResumes(db).put(b)), objectdb::UniqueViolation);
  // A refused put leaves the object without a key, so it still counts as new, and the store keeps
  // just the first resume.
  EXPECT_EQ(b.isarId, objectdb::kNewId);
  EXPECT_EQ(runTask(cachedResumes(db).count()), 1);
}

// Reads the same sorted query as whole records, as summaries and as single properties, and
// requires them to agree position by position.
TEST_F(SchemaTest, SummaryProjectionsEqualWholeRecordsNewestFirst) {
  std::vector<Session> stored;
  for (int i = 0; i < 4; ++i) {
    Session s = fullSession();
    s.id = QString::number(i);
    s.title = i == 2 ? std::nullopt : std::optional<QString>(QStringLiteral("t%1").arg(i));
    // The starts are day +5 for 0, day +1 for 1, day +2 for 2 and none for 3. Newest first
    // therefore gives 0, 2, 1, 3, which differs from the order of insertion.
    s.startTime = i == 3 ? std::nullopt : std::optional<QDateTime>(beforeDst().addDays(i % 3 == 0 ? 5 : i));
    // Each session gets its own type, so a projection in the wrong order cannot match by chance.
    s.interviewType = kInterviewTypes[static_cast<std::size_t>(i)];
    stored.push_back(s);
  }
  runTask(sessions(db).putAll(stored));
  // One query object serves all the reads below, so they share the same sort.
  const SessionQuery list = SessionQuery(sessions(db)).sortByStartTimeDesc();
  const auto whole = runTask(list.findAll());
  const auto summaries = runTask(list.findSummaries());
  ASSERT_EQ(summaries.size(), 4u);
  std::vector<QString> order;
  for (const Session& s : whole) order.push_back(*s.id);
  EXPECT_EQ(order, (std::vector<QString>{"0", "2", "1", "3"}));  // absent start last
  const auto titles = runTask(list.titleProperty().findAll());
  const auto types = runTask(list.interviewTypeProperty().findAll());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const Session& s = whole[i];
    // The expected summary is built from the whole record, so the projection has to apply the same
    // defaults and conversions.
    const SessionSummary expected{s.isarId,        s.title,       s.startTime,     s.endTime,
                                  s.interviewType, s.companyName, s.companyDomain, s.evaluationJson};
    EXPECT_EQ(summaries[i], expected) << i;
    EXPECT_EQ(titles[i], s.title);
    EXPECT_EQ(types[i], s.interviewType);
  }
  EXPECT_EQ(runTask(list.isarIdProperty().findAll()).front(), whole.front().isarId);

  // One-property reads give what whole reads give, defaults included.
  using A = objectdb::Adapter<Session>;
  // The adapter is called directly with a stored 9, which must give the same default as a read of
  // the whole record.
  EXPECT_EQ(A::deserializeProperty(SessionProperty::interviewType, std::int64_t(9)).value<InterviewType>(),
            InterviewType::behavioral);
  EXPECT_FALSE(A::deserializeProperty(SessionProperty::title, Value{}).isValid());
  try {
    // The last valid property id is 12, so 13 is the first one past the end.
    A::deserializeProperty(13, Value{});
    FAIL();
  } catch (const objectdb::DbError& e) {
    EXPECT_STREQ(e.what(), "Unknown property with id 13");
  }
}

// Watches one collection lazily and another with its results, then commits to each in turn and
// checks that the other watch stays silent.
TEST_F(SchemaTest, WatchesFollowCommitsOfTheirCollectionOnly) {
  int sessionChanges = 0;
  auto sub = SessionQuery(sessions(db)).watchLazy(true).listen([&](objectdb::Change) { ++sessionChanges; });
  std::vector<std::vector<TailoredResume>> newest;
  auto tsub = TailoredResumeQuery(tailoredResumes(db))
                  .sortByCreatedAtDesc()
                  .limit(5)
                  .watch(true)
                  .listen([&](std::vector<TailoredResume> list) { newest.push_back(std::move(list)); });
  // Both watches fire once at the start, before any commit. Waiting for that here means the later
  // counts reflect commits alone.
  ASSERT_TRUE(waitUntil([&] { return sessionChanges == 1 && newest.size() == 1; }));

  std::vector<TailoredResume> resumes;
  for (int i = 0; i < 7; ++i)
    resumes.push_back({objectdb::kNewId,
                       QString::number(i),
                       {},
                       {},
                       i == 0 ? std::nullopt : std::optional<QDateTime>(afterDst().addSecs(i))});
  runTask(tailoredResumes(db).putAll(resumes));
  // Seven resumes are put in one call and produce a single new list.
  ASSERT_TRUE(waitUntil([&] { return newest.size() == 2; }));
  ASSERT_EQ(newest[1].size(), 5u);
  // Resume i is created i seconds after the base time, so the five newest are 6, 5, 4, 3 and 2.
  // The limit applies after the sort.
  EXPECT_EQ(newest[1].front().sourceFileName, "6");
  // Without a creation time a resume sorts as the oldest.
  const auto all = runTask(TailoredResumeQuery(tailoredResumes(db)).sortByCreatedAtDesc().findAll());
  EXPECT_EQ(all.back().sourceFileName, "0");
  // A notification that should not come cannot be waited for, so the event loop runs for a while
  // to give a stray one time to arrive.
  testing_support::spin(50);
  EXPECT_EQ(sessionChanges, 1);

  Session s = fullSession();
  runTask(sessions(db).put(s));
  ASSERT_TRUE(waitUntil([&] { return sessionChanges == 2; }));
  // The session commit did not refresh the resume list, which shows the separation in the other
  // direction.
  EXPECT_EQ(newest.size(), 2u);
}

// Each writer changes a different field. If one worked from a copy read before another's commit,
// it would write back the old value and undo that change.
TEST_F(SchemaTest, OverlappingSettingsWritersBothSurvive) {
  // Both writers are in flight at once; each reads the record inside its own write.
  auto first = updateAppSettings(db, [](AppSettings& s) { s.themeMode = QStringLiteral("dark"); });
  auto second = updateAppSettings(db, [](AppSettings& s) { s.hudOpacity = 0.4; });
  auto third = updateAppSettings(db, [](AppSettings& s) { s.syncEnabled = true; });
  runTask(std::move(first));
  runTask(std::move(second));
  // The third writer returns the record it stored. As this equals the final state, it already
  // includes the changes of the first two.
  const AppSettings last = runTask(std::move(third));
  const auto stored = runTask(readAppSettings(db));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, last);
  EXPECT_EQ(stored->themeMode, "dark");
  EXPECT_EQ(stored->hudOpacity, 0.4);
  EXPECT_TRUE(stored->syncEnabled);
  EXPECT_EQ(stored->isarId, 0);
  // All three writers reached the one record under key 0, although no settings had been put
  // beforehand.
  EXPECT_EQ(runTask(appSettings(db).count()), 1);
}
