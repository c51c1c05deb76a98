// The scheduled-session views without a back end, in New York time with a fixed clock: the time
// labels across daylight-saving days, the up-next strip's expiry and starts, the one start of a
// scheduled session at a time, the sections of the upcoming page, and the schedule dialog's
// request bodies, defaults and guards.
#include "schedule_fakes.h"

#include "app_dirs.h"
#include "backend_api.h"
#include "components/ui/premium_button.h"
#include "components/upcoming/schedule_dialog.h"
#include "components/upcoming/upcoming_page.h"
#include "components/ui/navigator.h"
#include "object_store.h"
#include "theme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace schedule_test;
using testing_support::artifactsDir;
using testing_support::spin;
using testing_support::waitUntil;

// Holds the messages of the running test. It is a function-local static so that the plain handler
// function below can reach it.
QStringList& debugLines() {
  static QStringList lines;
  return lines;
}
// Qt takes a bare function pointer as its handler, so this cannot capture the fixture and writes
// to the shared list instead.
void capture(QtMsgType, const QMessageLogContext&, const QString& msg) { debugLines().append(msg); }

// Joins the recorded calls, a clock that moves only when told and the captured log. Tests deliver
// lists through fakes.planned and read the outcome from the strip and from what was recorded.
class ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every wall time and label below depends on this zone, so a wrong TZ stops the test at once
    // instead of giving many puzzling failures.
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("America/New_York"));
    debugLines().clear();
    // The earlier handler is kept for TearDown; without that, later tests would go on writing to
    // this list.
    previous = qInstallMessageHandler(capture);
  }
  void TearDown() override { qInstallMessageHandler(previous); }
  // Time stands still at the given moment. Calling it again moves the clock, as the strip's minute
  // test does, and views notice only when they next ask for the time.
  void fixClock(QDateTime now) {
    clock = now;
    fixed.emplace([this] { return clock; });
  }
  Fakes fakes;
  // Declared after fakes on purpose: it is built from them, and as members are destroyed in
  // reverse order the calls are removed before the object they point to goes away.
  Installed installed{fakes};
  QDateTime clock;
  // Its function reads the clock member above, so it must be declared after it and go first.
  std::optional<engine::TestClock> fixed;
  QtMessageHandler previous = nullptr;
};

// --- preparedWhen ----------------------------------------------------------------------------

TEST_F(ScheduleTest, WhenLabelsCountRealMinutesAndCalendarDaysAcrossDaylightSaving) {
  // Past starts are counted in whole real minutes, so 30 seconds ago is still "Starting now".
  // Future ones go by calendar day: 13:00 to 21:00 the next day is "Tomorrow" although it is more
  // than 24 hours off. The autumn case is given in UTC because a wall time such as 1:10 occurs
  // twice that night.
  struct Case {
    QDateTime now;
    std::optional<QDateTime> start;
    QString label;
  } cases[] = {
      {at(2026, 6, 10, 13, 0), std::nullopt, "Ready when you are"},
      {at(2026, 6, 10, 13, 0), at(2026, 6, 10, 12, 0), "Started 60 min ago"},
      {at(2026, 6, 10, 13, 0, 30), at(2026, 6, 10, 13, 0), "Starting now"},
      {at(2026, 6, 10, 13, 0), at(2026, 6, 10, 13, 0), "Starting now"},
      {at(2026, 6, 10, 13, 0), at(2026, 6, 10, 15, 30), "Today \u00b7 3:30 PM"},
      {at(2026, 6, 10, 13, 0), at(2026, 6, 11, 21, 0), "Tomorrow \u00b7 9:00 PM"},
      {at(2026, 6, 10, 13, 0), at(2026, 6, 13, 9, 5), "Sat, Jun 13 \u00b7 9:05 AM"},
      // Spring forward (2:00 EST becomes 3:00 EDT): 1:50 EST to 3:10 EDT is 20 minutes.
      {at(2026, 3, 8, 3, 10), at(2026, 3, 8, 1, 50), "Started 20 min ago"},
      {at(2026, 3, 8, 1, 30), at(2026, 3, 8, 3, 0), "Today \u00b7 3:00 AM"},
      // The evening before the switch: the next morning is still "Tomorrow".
      {at(2026, 3, 7, 23, 30), at(2026, 3, 8, 9, 0), "Tomorrow \u00b7 9:00 AM"},
      // Fall back: 1:30 EDT to 1:10 EST (after the repeat) is 40 minutes.
      {QDateTime::fromString("2026-11-01T06:10:00Z", Qt::ISODate).toLocalTime(),
       QDateTime::fromString("2026-11-01T05:30:00Z", Qt::ISODate).toLocalTime(), "Started 40 min ago"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(preparedWhen(c.start, c.now), c.label) << c.now.toString(Qt::ISODate).toStdString();
}

// --- the up-next strip -----------------------------------------------------------------------

TEST_F(ScheduleTest, StripWritesAMissedSessionExpiredOnceAndNeverShowsIt) {
  // With the clock at 13:00, "gone" started 61 minutes ago and is missed, "edge" exactly 60
  // minutes ago and "next" is still ahead.
  fixClock(at(2026, 6, 10, 13, 0));
  UpNextCard strip("uid-a", nullptr, [] {});
  // The strip opens its watch while it is being built, so planned[0] can be used straight away.
  ASSERT_EQ(fakes.planned.size(), 1u);
  EXPECT_EQ(fakes.watchedUids.front(), "uid-a");
  const ScheduledSessions list{session("gone", at(2026, 6, 10, 11, 59)), session("edge", at(2026, 6, 10, 12, 0)),
                               session("next", at(2026, 6, 10, 15, 0))};
  fakes.planned[0].add(list);
  ASSERT_TRUE(waitUntil([&] { return strip.card() != nullptr; }));
  // The same list again, as a poll that has not yet seen the write.
  fakes.planned[0].add(list);
  // Proving that no second write happens needs a fixed wait, as there is no condition to wait for.
  // It is long beside the 1 ms the recorded write takes.
  spin(50);
  ASSERT_EQ(fakes.expired.size(), 1u);
  EXPECT_EQ(fakes.expired[0], std::make_pair(QString("uid-a"), QString("gone")));
  ASSERT_EQ(strip.visibleSessions().size(), 2u);
  EXPECT_EQ(strip.visibleSessions()[0].id, "edge");  // exactly an hour ago is not missed
  // The earliest session that is not missed gets the card, even though its start has passed.
  EXPECT_EQ(strip.card()->props().session.id, "edge");
  EXPECT_EQ(strip.card()->props().whenLabel, "Started 60 min ago");
  EXPECT_EQ(strip.viewAllLink()->label(), "View all (2)");
}

TEST_F(ScheduleTest, AFailedExpiryIsLoggedAndNotRetriedByTheSameStrip) {
  fixClock(at(2026, 6, 10, 13, 0));
  // The write still gets recorded before it fails, so the count below shows attempts and not
  // successes.
  fakes.expireFails = true;
  UpNextCard strip("uid-a", nullptr, [] {});
  const ScheduledSessions list{session("gone", at(2026, 6, 10, 9, 0))};
  fakes.planned[0].add(list);
  // Waits for the failure to be logged before the list comes again. Otherwise the second delivery
  // could be ignored merely because the first write was still running.
  ASSERT_TRUE(waitUntil([&] { return debugLines().join('\n').contains("Expire gone: permission denied"); }));
  fakes.planned[0].add(list);
  spin(50);
  EXPECT_EQ(fakes.expired.size(), 1u);
  EXPECT_EQ(strip.height(), 0);  // only missed ones: the strip takes no space
  EXPECT_EQ(strip.card(), nullptr);
}

TEST_F(ScheduleTest, StripLinkReadsViewScheduleForOneSession) {
  fixClock(at(2026, 6, 10, 13, 0));
  int opened = 0;
  UpNextCard strip("uid-a", nullptr, [&] { ++opened; });
  // A session without a start cannot be missed, so it stays on the strip whatever the clock says.
  fakes.planned[0].add({session("one", std::nullopt)});
  ASSERT_TRUE(waitUntil([&] { return strip.viewAllLink() != nullptr; }));
  EXPECT_EQ(strip.viewAllLink()->label(), "View schedule");
  EXPECT_EQ(strip.card()->props().whenLabel, "Ready when you are");
  // An empty delivery is a valid answer, unlike a failed one: it takes the card away and the strip
  // gives up its space.
  fakes.planned[0].add({});
  ASSERT_TRUE(waitUntil([&] { return strip.card() == nullptr; }));
  EXPECT_EQ(strip.height(), 0);
}

TEST_F(ScheduleTest, StripWhenLabelFollowsTheClockBetweenDeliveriesAndAFailedSnapshotKeepsTheCard) {
  // Twenty seconds past the start counts as zero whole minutes, hence "Starting now" further down.
  fixClock(at(2026, 6, 10, 13, 0, 20));
  UpNextCard strip("uid-a", nullptr, [] {});
  fakes.planned[0].add({session("now", at(2026, 6, 10, 13, 0))});
  ASSERT_TRUE(waitUntil([&] { return strip.card() != nullptr; }));
  EXPECT_EQ(strip.card()->props().whenLabel, "Starting now");
  // Checks the ordinary interval of one minute before the test shortens it.
  EXPECT_EQ(strip.minuteTimer().interval(), 60000);

  // Three minutes on, with nothing new from the cloud: the next minute's rebuild recounts.
  fixClock(at(2026, 6, 10, 13, 3, 20));
  // 13:03:20 less 13:00:00 is 200 seconds, or 3 whole minutes. Only the timer can bring this
  // label, because no new list is delivered.
  strip.minuteTimer().setInterval(20);
  ASSERT_TRUE(waitUntil([&] { return strip.card() && strip.card()->props().whenLabel == "Started 3 min ago"; }));

  // A snapshot that could not be read is logged and the card stays.
  ASSERT_EQ(fakes.watchErrors.size(), 1u);
  // Calling an empty function would throw, so its presence is checked first.
  ASSERT_TRUE(fakes.watchErrors[0]);
  // Plays the part of the watch reporting a bad snapshot; no list is delivered with it.
  fakes.watchErrors[0](std::make_exception_ptr(std::runtime_error("poll failed")));
  EXPECT_TRUE(debugLines().join('\n').contains("Prepared sessions listener: poll failed"));
  ASSERT_NE(strip.card(), nullptr);
  EXPECT_EQ(strip.card()->props().session.id, "now");
}

// --- starting ----------------------------------------------------------------------------------

TEST_F(ScheduleTest, DoublePressRunsOneStartAndMarksTheDocumentWithTheNewId) {
  fixClock(at(2026, 6, 10, 13, 0));
  // The closed gate holds the first start open, so the second press is sure to meet it.
  fakes.startGate = std::make_shared<Gate>();
  UpNextCard strip("uid-a", nullptr, [] {});
  fakes.planned[0].add({session("doc-1", at(2026, 6, 10, 14, 0))});
  ASSERT_TRUE(waitUntil([&] { return strip.card() != nullptr; }));
  strip.start();
  // Must be dropped and not queued: once the gate opens, one start and one microphone prompt are
  // all that may be on record.
  strip.start();
  EXPECT_TRUE(strip.busy());
  EXPECT_TRUE(strip.card()->props().busy);
  // While busy the card has no start action, so the button cannot begin another one either.
  EXPECT_FALSE(strip.card()->props().onStart);
  // The start is reached only after the microphone answer has come through the event loop, so it
  // has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return fakes.starts.size() == 1; }));
  EXPECT_TRUE(preparedStartRunning());
  fakes.startGate->open = true;
  // The document is marked after the start has given its id, so this entry shows that the whole
  // chain has ended.
  ASSERT_TRUE(waitUntil([&] { return fakes.launched.size() == 1; }));
  EXPECT_EQ(fakes.launched[0], std::make_tuple(QString("uid-a"), QString("doc-1"), QString("live-1")));
  EXPECT_EQ(fakes.starts.size(), 1u);
  EXPECT_EQ(fakes.prompts, 1);
  EXPECT_FALSE(preparedStartRunning());
}

// Calls the start directly, without a strip, to check what it skips. A phone call needs no
// microphone prompt, and without a database there are no settings to read.
TEST_F(ScheduleTest, StartsWithoutDatabaseOrMicrophoneCheckForAPhoneCallAndMarksOnlyWithAnId) {
  QWidget context;
  ScheduledSession s = session("doc-2", std::nullopt);
  s.interviewType = InterviewType::phoneCall;
  s.additionalPrompt = QStringLiteral("  Mention the migration.  ");
  fakes.startGives = std::nullopt;  // the caller went away before the live page
  // Reports success although no id came back: a start that ended quietly is not a failure, but
  // there is nothing to mark the document with.
  EXPECT_TRUE(testing_support::runTask(startPreparedSession(&context, nullptr, s, "uid-a")));
  EXPECT_EQ(fakes.prompts, 0);
  EXPECT_EQ(fakes.settingsReads, 0);
  ASSERT_EQ(fakes.starts.size(), 1u);
  const LaunchConfig& config = fakes.starts[0];
  // The spaces around the stored instructions are trimmed before they go into the config.
  EXPECT_EQ(config.extraInstructions, "Mention the migration.");
  // With no settings read, the format, length and language asserted here are the values used by
  // default.
  EXPECT_EQ(config.answerFormat, AnswerFormat::prose);
  EXPECT_EQ(config.answerLength, AnswerLength::concise);
  EXPECT_EQ(config.language, "en");
  // Gives a mark the time to show up if one were sent.
  spin(30);
  EXPECT_TRUE(fakes.launched.empty());
}

TEST_F(ScheduleTest, ARefusedMicrophoneStartsNothingAndAFailureShowsTheNote) {
  fixClock(at(2026, 6, 10, 13, 0));
  // Refusing the microphone is the user's choice, so the start ends without a note and the strip
  // can be used again.
  fakes.micAllowed = false;
  UpNextCard strip("uid-a", nullptr, [] {});
  fakes.planned[0].add({session("doc-3", at(2026, 6, 10, 14, 0))});
  ASSERT_TRUE(waitUntil([&] { return strip.card() != nullptr; }));
  strip.start();
  ASSERT_TRUE(waitUntil([&] { return !strip.busy(); }));
  EXPECT_TRUE(fakes.starts.empty());
  EXPECT_FALSE(strip.note());
  // The action is back on the card, which the second press below depends on.
  EXPECT_TRUE(strip.card()->props().onStart);

  fakes.micAllowed = true;
  fakes.startThrows = true;
  strip.start();
  // Both conditions are needed: the strip must have finished, and with a note. The user reads a
  // general sentence while the thrown text goes only to the log.
  ASSERT_TRUE(waitUntil([&] { return !strip.busy() && strip.note(); }));
  EXPECT_EQ(*strip.note(), "Could not start. Check your connection and try again.");
  EXPECT_EQ(strip.card()->noteText(), *strip.note());
  EXPECT_TRUE(debugLines().join('\n').contains("Prepared session start failed: pipeline failed"));
}

// --- the card -----------------------------------------------------------------------------------

TEST_F(ScheduleTest, CardShowsContextActionsAndTheFailureNoteBeforeTheSourceNote) {
  ScheduledSession s = session("c", std::nullopt);
  s.source = QStringLiteral("mcp");
  // With no actions given, the start button is still there but disabled, and there are no links.
  // The source "mcp" supplies the note because no other one is set.
  ScheduledSessionCard plain({.session = s, .whenLabel = QStringLiteral("Ready when you are")});
  EXPECT_EQ(plain.metaText(), QString("DEFAULT  \u00b7  Ready when you are"));
  EXPECT_EQ(plain.noteText(), "Prepared by your AI assistant");
  ASSERT_NE(plain.startButton(), nullptr);
  EXPECT_FALSE(plain.startButton()->isEnabled());  // shown without an action
  EXPECT_TRUE(plain.links().isEmpty());

  s.resumeSummary = QStringLiteral("r");
  s.jdSummary = QStringLiteral("j");
  // A note passed in takes the place of the one about the source. No when label is given, so the
  // context line ends with what has been attached.
  ScheduledSessionCard full({.session = s,
                             .status = QStringLiteral("Missed"),
                             .dimmed = true,
                             .note = QStringLiteral("Could not start."),
                             .onDelete = [] {},
                             .onScheduleAgain = [] {}});
  EXPECT_EQ(full.metaText(), QString("DEFAULT  \u00b7  Resume, Job description"));
  EXPECT_EQ(full.noteText(), "Could not start.");
  EXPECT_EQ(full.startButton(), nullptr);
  EXPECT_EQ(full.statusText(), "Missed");
  // The order is fixed by the card and not by the arguments: "Delete" comes last although it was
  // passed first.
  ASSERT_EQ(full.links().size(), 2);
  EXPECT_EQ(full.links()[0]->label(), "Schedule again");
  EXPECT_EQ(full.links()[1]->label(), "Delete");
  EXPECT_TRUE(full.links()[1]->danger());
}

// --- the upcoming sections -------------------------------------------------------------------

TEST_F(ScheduleTest, SectionsAndStatusOverStatesAndStartOffsets) {
  const QDateTime now = at(2026, 6, 10, 13, 0);
  // The value none stands for a session that the page leaves out altogether.
  enum Where { ready, upcoming, earlier, none };
  // The hour's limit is inclusive: a planned session 3600 seconds past its start is still
  // upcoming, and at 3601 it is missed. Earlier reaches back 30 days in the same way, so one
  // second more drops the session. A cancelled one stays on the timeline until its time, while
  // launched and expired ones go to Earlier even with a start ahead.
  struct Case {
    QString state;
    std::optional<qint64> offsetSecs;  // start minus now
    Where where;
    std::optional<QString> status;
  } cases[] = {
      {"planned", std::nullopt, ready, std::nullopt},          {"cancelled", std::nullopt, none, QString("Cancelled")},
      {"launched", std::nullopt, none, QString("Started")},    {"planned", 3600, upcoming, std::nullopt},
      {"planned", -59 * 60, upcoming, std::nullopt},           {"planned", -3600, upcoming, std::nullopt},
      {"planned", -3601, earlier, QString("Missed")},          {"cancelled", 86400, upcoming, QString("Cancelled")},
      {"cancelled", -2 * 3600, earlier, QString("Cancelled")}, {"launched", 86400, earlier, QString("Started")},
      {"expired", -2 * 3600, earlier, QString("Missed")},      {"expired", 600, earlier, QString("Missed")},
      {"planned", -30 * 86400, earlier, QString("Missed")},    {"planned", -30 * 86400 - 1, none, QString("Missed")},
  };
  for (const Case& c : cases) {
    const ScheduledSession s =
        session("x", c.offsetSecs ? std::optional<QDateTime>(now.addSecs(*c.offsetSecs)) : std::nullopt, c.state);
    // One session is split at a time, so at most one section is filled and the chain below finds
    // it.
    const UpcomingSections sections = splitUpcoming({s}, now);
    const Where got = !sections.ready.empty()      ? ready
                      : !sections.upcoming.empty() ? upcoming
                      : !sections.earlier.empty()  ? earlier
                                                   : none;
    const std::string what = c.state.toStdString() + " " + (c.offsetSecs ? std::to_string(*c.offsetSecs) : "unbooked");
    EXPECT_EQ(got, c.where) << what;
    // The status does not depend on the section: a session too old to be listed still has one.
    EXPECT_EQ(upcomingStatus(s, now), c.status) << what;
  }
}

TEST_F(ScheduleTest, SectionOrderAndTheHighlightSkipsACancelledSession) {
  const QDateTime now = at(2026, 6, 10, 13, 0);
  // Given out of order so that the sorting is visible: upcoming runs from the nearest start,
  // earlier from the most recent, and sessions without a time go by title.
  const ScheduledSessions list{session("late", now.addSecs(7200)),
                               session("cancel", now.addSecs(600), "cancelled"),
                               session("soon", now.addSecs(3600)),
                               session("old", now.addSecs(-86400), "launched"),
                               session("older", now.addSecs(-2 * 86400), "expired"),
                               session("b", std::nullopt, "planned", "beta"),
                               session("a", std::nullopt, "planned", "Zeta")};
  const UpcomingSections s = splitUpcoming(list, now);
  auto ids = [](const ScheduledSessions& v) {
    QStringList out;
    for (const auto& x : v) out << x.id;
    return out;
  };
  EXPECT_EQ(ids(s.upcoming), QStringList({"cancel", "soon", "late"}));
  EXPECT_EQ(ids(s.earlier), QStringList({"old", "older"}));
  EXPECT_EQ(ids(s.ready), QStringList({"a", "b"}));  // "Zeta" sorts before "beta"
  // The builder returns bare widgets, since only the grouping is tested here. The cancelled
  // session is nearest, 600 seconds ahead, but the highlight passes to "soon" at 3600.
  UpcomingView view(
      now, s, [](const ScheduledSession&, bool) { return new QWidget; }, [] {});
  EXPECT_EQ(view.highlightedId(), "soon");
  EXPECT_EQ(view.sectionTitles(), QStringList({"Ready when you are", "Timeline", "Earlier"}));
  // With nothing in any section there are no titles and the hint is shown instead.
  UpcomingView empty(
      now, {}, [](const ScheduledSession&, bool) { return new QWidget; }, [] {});
  EXPECT_TRUE(empty.sectionTitles().isEmpty());
  EXPECT_NE(empty.findChild<QWidget*>("assistantHint"), nullptr);
}

// --- the schedule dialog: pure parts ----------------------------------------------------------

TEST_F(ScheduleTest, DefaultBookingTimeAndTheDatesOffered) {
  // The rule is an hour from now, rounded up to the half hour, with seconds dropped first. 13:05
  // gives 14:05 and so 14:30; 13:00:40 gives 14:00 and not 14:30; 13:30 gives exactly 14:30 and
  // stays there.
  struct Case {
    QDateTime now, start;
  } cases[] = {
      {at(2026, 6, 10, 13, 5), at(2026, 6, 10, 14, 30)},
      {at(2026, 6, 10, 13, 31), at(2026, 6, 10, 15, 0)},
      {at(2026, 6, 10, 13, 0, 40), at(2026, 6, 10, 14, 0)},
      {at(2026, 6, 10, 23, 10), at(2026, 6, 11, 0, 30)},
      {at(2026, 6, 10, 13, 30), at(2026, 6, 10, 14, 30)},
      // An hour after 1:20 EST on the spring-forward day is 3:20 EDT.
      {at(2026, 3, 8, 1, 20), at(2026, 3, 8, 3, 30)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(defaultBookingTime(c.now), c.start) << c.now.toString(Qt::ISODate).toStdString();
  // Today counts as the first of the 90 days, even one minute before midnight, so the last is 89
  // days on: March 1 leads to May 29.
  const auto dates = bookableDates(at(2026, 3, 1, 23, 59));
  ASSERT_EQ(dates.size(), 90u);
  EXPECT_EQ(dates.front(), QDate(2026, 3, 1));
  EXPECT_EQ(dates.back(), QDate(2026, 5, 29));
  EXPECT_EQ(scheduleDateLabel(QDate(2026, 3, 2), at(2026, 3, 1, 23, 59)), "Tomorrow, Mon, Mar 2");
  EXPECT_EQ(scheduleTimeLabel(0), "12:00 AM");
  // Times of day are counted in minutes from midnight: 14 × 60 + 30 is 870.
  EXPECT_EQ(scheduleTimeLabel(870), "2:30 PM");
  // Days are counted by the calendar. From 23:00 on March 7 to 9:00 on March 9 is less than 48
  // hours, yet it reads as 2 days.
  EXPECT_EQ(bookingSummary(at(2026, 3, 9, 9, 0), at(2026, 3, 7, 23, 0)), "Mon, Mar 9 at 9:00 AM, in 2 days");
}

TEST_F(ScheduleTest, ATimeInTheDaylightSavingGapLandsJustAfterIt) {
  const QDateTime t = localStartOf(QDate(2026, 3, 8), 150);  // 2:30 AM does not exist that day
  ASSERT_TRUE(t.isValid());
  // The missing 2:30 is read with the winter offset of five hours, which gives 7:30 UTC, and that
  // is 3:30 on the summer clock.
  EXPECT_EQ(t.toUTC(), QDateTime(QDate(2026, 3, 8), QTime(7, 30), Qt::UTC));
  EXPECT_EQ(t.time(), QTime(3, 30));
  EXPECT_EQ(localStartOf(QDate(2026, 3, 8), 180).toUTC(), QDateTime(QDate(2026, 3, 8), QTime(7, 0), Qt::UTC));
  // 1:30 comes twice on this day. 5:30 UTC is the one still on summer time; the second would be
  // 6:30 UTC.
  EXPECT_EQ(localStartOf(QDate(2026, 11, 1), 90).toUTC().time(), QTime(5, 30));  // the first 1:30
}

TEST_F(ScheduleTest, RequestBodiesKeepTheirKeyOrderAndPresenceRules) {
  // 10:15 in New York in June is 14:15 UTC, the start expected in the edit body.
  ScheduledSession stored = session("doc", at(2026, 6, 12, 10, 15), "planned", "Old title");
  stored.resumeSummary = QStringLiteral("Old resume");
  stored.jdSummary = QStringLiteral("Old posting summary");
  stored.companyName = QStringLiteral("Acme");
  // The final true marks a choice that stands for the summary already stored. An edit then leaves
  // resumeSummary out, while scheduling again has to send the text, because the new document has
  // none yet.
  ScheduleResumeChoice keep{"Keep the current resume summary", stored.resumeSummary, std::nullopt, std::nullopt, true};
  ScheduleResumeChoice none{"No resume", std::nullopt, std::nullopt, std::nullopt, false};
  ScheduleResumeChoice library{"cv.pdf", QString("Library resume"), QString("Payments"), std::nullopt, false};

  ScheduleForm fresh;
  // A title of spaces only counts as missing and is sent as "Interview". The projects and the
  // posting are trimmed in the same way.
  fresh.title = "   ";
  fresh.type = InterviewType::systemDesign;
  fresh.language = "de";
  fresh.startTime = at(2026, 6, 10, 14, 30);
  fresh.resume = library;
  fresh.projects = "  Payments  ";
  fresh.jd = "  A new posting  ";
  struct Case {
    const char* name;
    ScheduleForm form;
    std::optional<ScheduledSession> existing, prefill;
    QByteArray body;
  };
  ScheduleForm edit;
  edit.title = "Old title";
  edit.startTime = stored.startTime;
  edit.companyName = stored.companyName;
  edit.resume = none;
  // Equal to the stored summary, so it counts as unchanged and the edit body does not mention it.
  edit.jd = "Old posting summary";
  ScheduleForm editKeep = edit;
  editKeep.resume = keep;
  // Taking the time away from a booked session has to be sent as null; leaving the key out would
  // not say that it was cleared.
  editKeep.startTime.reset();
  editKeep.jd = "";
  ScheduleForm again = edit;
  again.resume =
      ScheduleResumeChoice{"Same resume summary as before", stored.resumeSummary, std::nullopt, std::nullopt, true};
  again.startTime = at(2026, 6, 20, 9, 0);
  // For a new document an absent value is simply left out, so this body has no company keys,
  // whereas the edits carry null for what is empty.
  again.companyName.reset();
  // The bodies are compared byte for byte, so the order of the keys counts as well. An existing
  // session makes the request an edit. A prefill alone makes it a new one that may carry over the
  // old posting summary as jdSummary.
  const Case cases[] = {
      {"new", fresh, std::nullopt, std::nullopt,
       R"({"title":"Interview","interviewType":"systemDesign","language":"de","startTime":"2026-06-10T18:30:00.000Z",)"
       R"("resumeSummary":"Library resume","projects":"Payments","jdText":"A new posting"})"},
      {"edit", edit, stored, stored,
       R"({"title":"Old title","interviewType":"defaultInterview","language":"en","startTime":"2026-06-12T14:15:00.000Z",)"
       R"("companyName":"Acme","companyDomain":null,"resumeSummary":null,"projects":null,"additionalPrompt":null})"},
      {"edit with keep, emptied job description", editKeep, stored, stored,
       R"({"title":"Old title","interviewType":"defaultInterview","language":"en","startTime":null,)"
       R"("companyName":"Acme","companyDomain":null,"projects":null,"additionalPrompt":null,"jdSummary":null})"},
      {"schedule again", again, std::nullopt, stored,
       R"({"title":"Old title","interviewType":"defaultInterview","language":"en","startTime":"2026-06-20T13:00:00.000Z",)"
       R"("resumeSummary":"Old resume","jdSummary":"Old posting summary"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(scheduleRequestBody(c.form, c.existing, c.prefill), c.body) << c.name;
  ScheduleForm cleared = fresh;
  cleared.jd = "";
  // The short search text covers jdText and jdSummary alike.
  EXPECT_FALSE(scheduleRequestBody(cleared, std::nullopt, std::nullopt).contains("jd")) << "new without a posting";
}

// --- the schedule dialog on screen -------------------------------------------------------------

class DialogTest : public ScheduleTest {
 protected:
  // Gives the dialog a window to open in. The inner widget serves as its context, while the tests
  // search the whole window for it.
  void SetUp() override {
    ScheduleTest::SetUp();
    window.resize(1100, 800);
    base = new QWidget(&window);
    base->setGeometry(window.rect());
    window.show();
  }
  // Runs the dialog in the background and returns it once it is on screen. The pointer holds only
  // until the dialog closes, so a test that opens another must take the new one.
  ScheduleDialog* open(std::optional<ScheduledSession> existing = std::nullopt,
                       std::optional<ScheduledSession> templ = std::nullopt, ObjectDatabase db = nullptr) {
    // The flag can be set while the old dialog is still among the window's children. Without this
    // wait the search below could return that one.
    EXPECT_TRUE(waitUntil([&] { return window.findChild<ScheduleDialog*>() == nullptr; }));
    // A new flag for each dialog, so one that ends late cannot mark its successor as closed.
    closedFlag = std::make_shared<bool>(false);
    engine::spawn(showing(base, db, existing, templ, closedFlag), "dialog test");
    EXPECT_TRUE(waitUntil([&] { return window.findChild<ScheduleDialog*>() != nullptr; }));
    return window.findChild<ScheduleDialog*>();
  }
  // Outlives the test when a dialog is still open at its end.
  static QCoro::Task<void> showing(QWidget* base, ObjectDatabase db, std::optional<ScheduledSession> existing,
                                   std::optional<ScheduledSession> templ, std::shared_ptr<bool> closed) {
    auto dialog = ScheduleDialog::show(base, db, existing, templ);
    // Resumes when the dialog has closed, whether by saving or by being dismissed, so the flag
    // alone does not prove a save.
    co_await std::move(dialog);
    *closed = true;
  }
  void shoot(const QString& name) {
    spin(400);
    QDir().mkpath(artifactsDir());
    ASSERT_TRUE(window.grab().toImage().save(QDir(artifactsDir()).filePath(name + ".png")));
  }
  // Destroyed before the base fixture's members, so a dialog still open at the end goes while the
  // recorded calls exist.
  QWidget window;
  QWidget* base = nullptr;
  std::shared_ptr<bool> closedFlag = std::make_shared<bool>(false);
};

TEST_F(DialogTest, ANewSessionAt1305StartsTodayAt230AndIsSent) {
  // An hour after 13:05 is 14:05, which rounds up to 14:30: minute 870 of the same day.
  fixClock(at(2026, 6, 10, 13, 5));
  ScheduleDialog* d = open();
  EXPECT_EQ(d->props().title, "Schedule a session");
  EXPECT_EQ(d->day(), QDate(2026, 6, 10));
  EXPECT_EQ(d->minuteOfDay(), 870);
  EXPECT_EQ(d->calloutText(), "Wed, Jun 10 at 2:30 PM, today. You can start it any time until an hour after.");
  d->title().setText("Acme systems design");
  d->goToStep(3);
  EXPECT_EQ(d->primaryButton()->props().label, "Schedule");
  d->save();
  // The second save comes while the first request is still waiting, so it must send nothing. The
  // single recorded body confirms that.
  d->save();
  ASSERT_TRUE(waitUntil([&] { return *closedFlag; }));
  ASSERT_EQ(fakes.created.size(), 1u);
  EXPECT_TRUE(fakes.created[0].startsWith(
      R"({"title":"Acme systems design","interviewType":"defaultInterview","language":"en","startTime":"2026-06-10T18:30:00.000Z")"));
  // A successful save asks for one immediate poll, so the new session need not wait for the next
  // regular one.
  EXPECT_EQ(fakes.polls, 1);
}

TEST_F(DialogTest, EditingWithoutTouchingTheTimeKeepsTheStoredStart) {
  fixClock(at(2026, 6, 10, 9, 0));
  ScheduledSession stored = session("doc", at(2026, 6, 12, 10, 15), "planned", "Round");
  stored.language = QStringLiteral("fr");
  ScheduleDialog* d = open(stored);
  EXPECT_EQ(d->props().title, "Edit session");
  // The picker offers half hours, so 10:15 is shown as 10:00. The stored quarter past is still
  // what gets sent, as long as nobody touches the time.
  EXPECT_EQ(d->minuteOfDay(), 600);  // shown as 10:00 AM
  d->goToStep(3);
  EXPECT_EQ(d->primaryButton()->props().label, "Save");
  d->save();
  ASSERT_TRUE(waitUntil([&] { return *closedFlag; }));
  ASSERT_EQ(fakes.updated.size(), 1u);
  EXPECT_EQ(fakes.updated[0].second, "doc");
  EXPECT_TRUE(fakes.updated[0].first.contains(R"("language":"fr","startTime":"2026-06-12T14:15:00.000Z")"));

  // Changing the time of day applies the chosen half hour on the same day.
  d = open(stored);
  // 690 is 11:30, or 15:30 UTC in June. Once the time has been set, the chosen value replaces the
  // stored one.
  d->setMinuteOfDay(690);
  d->save();
  ASSERT_TRUE(waitUntil([&] { return *closedFlag; }));
  EXPECT_TRUE(fakes.updated[1].first.contains(R"("startTime":"2026-06-12T15:30:00.000Z")"));
}

TEST_F(DialogTest, GuardsRunInOrderAndTheBackendsMessageIsShown) {
  fixClock(at(2026, 6, 10, 13, 0));
  ScheduleDialog* d = open();
  // 61 minutes in the past: refused on "When", even without a token.
  fakes.token.reset();
  d->setDay(QDate(2026, 6, 10));
  d->setMinuteOfDay(690);  // 11:30, 90 min ago
  d->goToStep(3);
  d->save();
  ASSERT_TRUE(waitUntil([&] { return d->error().has_value(); }));
  EXPECT_EQ(*d->error(), "That time has already passed.");
  // The refusal also leads back from step 3 to the step where the time can be changed.
  EXPECT_EQ(d->step(), 1);
  // 30 minutes in the past is accepted; then the missing token stops it.
  d->setMinuteOfDay(750);
  // 750 is 12:30, half an hour before the clock and within the hour that is allowed. The earlier
  // error has to be gone before the next save, or the wait below would end on the old text.
  d->goToStep(3);
  EXPECT_FALSE(d->error());
  d->save();
  ASSERT_TRUE(waitUntil([&] { return d->error().has_value(); }));
  EXPECT_EQ(*d->error(), "Not signed in. Try again in a moment.");
  EXPECT_EQ(d->step(), 3);
  // Both refusals came before anything was sent.
  EXPECT_TRUE(fakes.created.empty());

  fakes.token = QStringLiteral("proxy-token");
  fakes.backendFailure = std::make_exception_ptr(BackendException("Title is too long."));
  d->save();
  ASSERT_TRUE(waitUntil([&] { return d->error() == QString("Title is too long."); }));
  // The dialog must be ready again after a failure, since the next save relies on it.
  EXPECT_FALSE(d->saving());
  // A timeout has no message meant for the user, so the dialog shows its general text instead of
  // "late".
  fakes.backendFailure = std::make_exception_ptr(BackendTimeout("late"));
  d->save();
  ASSERT_TRUE(waitUntil([&] { return d->error() == QString("Could not save. Check your connection and try again."); }));
  EXPECT_FALSE(*closedFlag);
  // The two saves that passed the guards reached the backend; the two refused ones did not.
  EXPECT_EQ(fakes.created.size(), 2u);
}

TEST_F(DialogTest, AfterAFailedSendASecondSaveLeavesTheLibraryAgreeingWithWhatWasSent) {
  fixClock(at(2026, 6, 10, 13, 5));
  QTemporaryDir dir;
  // Points the store at a temporary folder. The reset that follows comes before opening, so that
  // no store opened earlier is used again.
  setAppDirsOverrides({dir.filePath("data"), dir.filePath("docs"), {}});
  testing_support::runTask(resetObjectStoreForTesting());
  ObjectDatabase db = testing_support::runTask(openObjectStoreForUser(std::nullopt));
  CachedResume cv = CachedResume::create("cv.pdf", QStringLiteral("full text"), "Ten years of payments");
  cv.projects = QStringLiteral("Ledger rewrite");
  // The id that put returns is needed to read the same record back later.
  cv.isarId = testing_support::runTask(cachedResumes(db).put(cv));
  // Reads from the store on each call, so it shows what was written and not what the dialog holds.
  const auto storedProjects = [&] { return testing_support::runTask(cachedResumes(db).get(cv.isarId))->projects; };

  ScheduleDialog* d = open(std::nullopt, std::nullopt, db);
  // The library is read asynchronously. The second choice is the stored résumé, and choosing it
  // fills in its projects.
  ASSERT_TRUE(waitUntil([&] { return d->resumeChoices().size() == 2; }));
  d->chooseResume(1);
  ASSERT_EQ(d->projects().text(), "Ledger rewrite");
  d->projects().setText("Payments platform");
  d->goToStep(3);
  fakes.backendFailure = std::make_exception_ptr(BackendException("Try again later."));
  d->save();
  ASSERT_TRUE(waitUntil([&] { return d->error() == QString("Try again later."); }));
  // The library has already taken the new text although the send failed. The next save must
  // therefore compare with the library as it is now, and not with the text the dialog first
  // loaded.
  EXPECT_EQ(storedProjects(), QStringLiteral("Payments platform"));

  // The user goes back to the old text and the backend takes it.
  fakes.backendFailure = nullptr;
  d->projects().setText("Ledger rewrite");
  d->save();
  ASSERT_TRUE(waitUntil([&] { return *closedFlag; }));
  ASSERT_EQ(fakes.created.size(), 2u);
  // What was sent and what is stored have to agree, even though the text is back to where it
  // began.
  EXPECT_TRUE(fakes.created.back().contains(R"("projects":"Ledger rewrite")")) << fakes.created.back().toStdString();
  EXPECT_EQ(storedProjects(), QStringLiteral("Ledger rewrite"));

  // The handle is released before the store is reset, and the folders are put back only after
  // that. The temporary folder itself goes at the end of the test.
  db.reset();
  testing_support::runTask(resetObjectStoreForTesting());
  setAppDirsOverrides({});
}

TEST_F(DialogTest, ScheduleAgainOffersTheOldSummaryAndEveryStepInBothPalettes) {
  fixClock(at(2026, 6, 10, 13, 5));
  ScheduledSession old = session("old", at(2026, 6, 1, 10, 0), "expired", "Acme onsite");
  old.resumeSummary = QStringLiteral("Ten years of payments work");
  old.projects = QStringLiteral("Ledger rewrite");
  old.companyName = QStringLiteral("Acme");
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    AppColors::setActive(*palette);
    const QString theme = palette == &AppPalette::dark() ? "dark" : "light";
    // Passed as a template and not as an existing session, so the dialog fills in the old values
    // but would create a new document.
    ScheduleDialog* d = open(std::nullopt, old);
    EXPECT_EQ(d->props().title, "Schedule again");
    // No database is given, so there is nothing from the library: just the old summary and "No
    // resume".
    ASSERT_EQ(d->resumeChoices().size(), 2u);
    EXPECT_EQ(d->resumeChoices()[0].label, "Same resume summary as before");
    EXPECT_EQ(d->resumeIndex(), 0);
    // Choosing "No resume" takes the old resume's projects out of the field.
    d->chooseResume(1);
    EXPECT_EQ(d->projects().text(), "");
    d->chooseResume(0);
    EXPECT_EQ(d->projects().text(), "Ledger rewrite");
    for (int step = 0; step < 4; ++step) {
      d->goToStep(step);
      // Light takes all four steps and dark only step 1, which makes five pictures.
      if (theme == "light" || step == 1) shoot(QStringLiteral("schedule_dialog_step%1_%2").arg(step).arg(theme));
    }
    // Leaves without saving. The awaiting coroutine then ends and sets the flag, so the next
    // palette can open its own dialog.
    if (Route* route = Route::of(d)) route->pop();
    ASSERT_TRUE(waitUntil([&] { return *closedFlag; }));
  }
  // The palette is shared by the whole process and this fixture's TearDown does not reset it.
  AppColors::setActive(AppPalette::light());
}

}  // namespace
