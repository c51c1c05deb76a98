// The account's last stages: an interview booked on the upcoming page, a setting that outlives a
// restart, and a sign-out followed by a sign-in on a fresh data folder, where what lives in the
// cloud comes back.
#include "walk.h"

#include "modules/firestore.h"

#include <QColor>
#include <QJsonObject>

#include <algorithm>
#include <vector>

using testing_support::spin;
using testing_support::waitUntil;

namespace e2e {
namespace {

const QString kInterviewTitle = QStringLiteral("Northwind onsite - systems design");
const QString kSeededTitle = QStringLiteral("Seeded rehearsal - systems design");

// Lightness (0..1) of the window's own background: the median of a row of pixels along the foot
// of the main stage, where the home screen and its pages show only their canvas.
double canvasLightness(Walk& w) {
  const auto window = w.x.windowOf(w.app->process.processId());
  if (!window) return -1;
  const QRect r = w.x.geometry(*window);
  std::vector<double> seen;
  for (int i = 0; i < 5; ++i)
    seen.push_back(
        QColor::fromRgb(w.x.pixel(QPoint(r.left() + r.width() * (5 + i) / 10, r.bottom() - 16))).lightnessF());
  std::sort(seen.begin(), seen.end());
  return seen[2];
}

// Presses `control` and waits until the program logs `line` once more than before the press.
void pressAndSee(Walk& w, const QString& control, const QByteArray& line) {
  const int before = w.app->count(line);
  ASSERT_TRUE(w.press(control));
  ASSERT_TRUE(waitUntil([&] { return w.app->count(line) > before; }, 30000)) << line.constData() << "\n"
                                                                             << w.log().right(4000).constData();
}

void goHome(Walk& w) { pressAndSee(w, "Home", "home shows home"); }

// The title of every session document the cloud stand-in holds for the account.
QStringList cloudSessionTitles(Walk& w) {
  QStringList titles;
  auto* firestore = w.stack.module<devstack::FirestoreModule>();
  if (!firestore) return titles;
  for (const QStringList& path : firestore->documentPaths()) {
    if (path.size() != 4 || path[0] != "Users" || path[1] != w.uid || path[2] != "Sessions") continue;
    const auto fields = firestore->documentFields(path);
    if (fields) titles << fields->value("title").toObject().value("stringValue").toString();
  }
  return titles;
}

// Working on these stages alone, no session stage ran before them: a session synced up as the
// program syncs one at its end, so the restore has something of the account's in the cloud.
QString seedSyncedSession(Walk& w) {
  auto* firestore = w.stack.module<devstack::FirestoreModule>();
  if (!firestore) return {};
  firestore->putDocument({"Users", w.uid, "Sessions", "seeded-session-1"},
                         QJsonObject{{"title", QJsonObject{{"stringValue", kSeededTitle}}},
                                     {"interviewType", QJsonObject{{"stringValue", "systemDesign"}}},
                                     {"startTime", QJsonObject{{"timestampValue", "2026-01-05T10:00:00Z"}}},
                                     {"endTime", QJsonObject{{"timestampValue", "2026-01-05T10:30:00Z"}}},
                                     {"durationSeconds", QJsonObject{{"integerValue", "1800"}}}});
  return kSeededTitle;
}

}  // namespace

void scheduleAnInterview(Walk& w) {
  pressAndSee(w, "Upcoming", "home shows upcoming");
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.shows("Upcoming sessions"));
  w.shot("schedule_upcoming_empty");

  ASSERT_TRUE(w.press("Schedule session"));
  ASSERT_TRUE(w.shows("Schedule a session"));
  w.fill("e.g. Stripe backend - systems design", kInterviewTitle);
  ASSERT_TRUE(w.press("System Design (Beta)"));
  spin(200);
  w.shot("schedule_details");
  ASSERT_TRUE(w.press("Next"));
  // The offered start is the next half hour at least an hour ahead: the interview lands on the timeline.
  ASSERT_TRUE(w.shows("You can start it any time until an hour after.")) << w.app->texts().toStdString();
  w.shot("schedule_when");
  ASSERT_TRUE(w.press("Next"));
  ASSERT_TRUE(w.shows("Paste the posting. It is summarized when you save."));
  ASSERT_TRUE(w.press("Next"));
  ASSERT_TRUE(w.shows("Your standing instructions from Settings > Context"));
  w.shot("schedule_instructions");
  ASSERT_TRUE(w.press("Schedule"));

  // The dialog closes once the backend stored it; the page sees it through its live stream.
  ASSERT_TRUE(waitUntil([&] { return w.app->probe("has Schedule a session") == "no"; }, 30000))
      << w.app->texts().toStdString();
  ASSERT_TRUE(w.shows(kInterviewTitle, 30000)) << w.app->texts().toStdString();
  ASSERT_TRUE(w.shows("Timeline"));
  ASSERT_TRUE(w.shows("SYSTEM DESIGN")) << "the card names the chosen format: " << w.app->texts().toStdString();
  EXPECT_FALSE(w.app->find("Start").isNull()) << "a booked interview can be started from its card";
  spin(300);
  w.shot("schedule_booked");
  goHome(w);
}

void settingSurvivesRestart(Walk& w) {
  ASSERT_TRUE(waitUntil([&] { return canvasLightness(w) > 0.5; }, 20000)) << "the walk starts in the light theme";
  ASSERT_TRUE(w.press("Settings"));
  ASSERT_TRUE(w.shows("App theme"));
  w.shot("settings_general");
  ASSERT_TRUE(w.press("Light"));
  pressAndSee(w, "Dark", "settings stored");
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([&] { return canvasLightness(w) < 0.3; }, 20000)) << "the window turns dark at once";
  w.shot("settings_dark");
  ASSERT_TRUE(w.press("Close"));
  ASSERT_TRUE(waitUntil([&] { return w.app->probe("has App theme") == "no"; }, 20000));
  spin(300);
  w.shot("settings_closed_dark");

  w.close();
  if (testing::Test::HasFatalFailure()) return;
  w.start();
  if (testing::Test::HasFatalFailure()) return;
  // The account stays signed in across the restart.
  ASSERT_TRUE(w.logSays("gate shows home", 30000)) << w.log().constData();
  ASSERT_TRUE(w.shows("Upcoming"));
  ASSERT_TRUE(waitUntil([&] { return canvasLightness(w) < 0.3; }, 20000)) << "the dark theme is back after the restart";
  spin(300);
  w.shot("settings_after_restart");
  ASSERT_TRUE(w.press("Settings"));
  ASSERT_TRUE(w.shows("App theme"));
  EXPECT_FALSE(w.app->find("Dark", 5000).isNull()) << "the theme field shows Dark: " << w.app->texts().toStdString();
  w.shot("settings_kept");
  ASSERT_TRUE(w.press("Close"));
  ASSERT_TRUE(waitUntil([&] { return w.app->probe("has App theme") == "no"; }, 20000));
}

void signOutAndRestoreOnAFreshFolder(Walk& w) {
  const QString sessionTitle = w.sessionTitle.isEmpty() ? seedSyncedSession(w) : w.sessionTitle;
  ASSERT_FALSE(sessionTitle.isEmpty());
  ASSERT_TRUE(w.press("Account"));
  ASSERT_TRUE(w.shows(w.email));
  w.shot("restore_account_menu");
  pressAndSee(w, "Sign out", "gate shows sign-in");
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.shows("you@example.com"));
  w.shot("restore_signed_out");
  w.close();
  if (testing::Test::HasFatalFailure()) return;

  // Another machine, as far as the program can tell: nothing of the account on disk.
  QTemporaryDir fresh;
  ASSERT_TRUE(fresh.isValid());
  w.start(fresh.path());
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.logSays("gate shows sign-in", 30000)) << "the sign-out holds across a restart\n" << w.log().constData();
  w.fill("you@example.com", w.email);
  w.fill(QStringLiteral("••••••••"), w.password);
  w.shot("restore_sign_in");
  w.key("Return");
  ASSERT_TRUE(w.logSays("gate shows home", 30000)) << w.log().constData();
  // A folder that never saw the tour offers it; the newcomer closes it.
  ASSERT_TRUE(w.shows("Welcome to Vantrelle", 30000)) << w.app->texts().toStdString();
  spin(600);
  w.shot("restore_tour_offered");
  ASSERT_TRUE(w.press("Close"));
  ASSERT_TRUE(waitUntil([&] { return w.app->probe("has Welcome to Vantrelle") == "no"; }, 20000));
  // The theme is the folder's own, not the other folder's.
  ASSERT_TRUE(waitUntil([&] { return canvasLightness(w) > 0.5; }, 20000));
  // What lives in the cloud comes back: the booked interview, live from the account, is up next
  // on the dashboard and on the upcoming page.
  ASSERT_TRUE(w.shows(kInterviewTitle, 30000)) << w.app->texts().toStdString();
  w.shot("restore_home");

  pressAndSee(w, "Upcoming", "home shows upcoming");
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.shows(kInterviewTitle, 30000)) << w.app->texts().toStdString();
  spin(300);
  w.shot("restore_upcoming");
  // The finished session's copy is still held for the account in the cloud.
  EXPECT_TRUE(cloudSessionTitles(w).contains(sessionTitle)) << cloudSessionTitles(w).join(", ").toStdString();
  pressAndSee(w, "Sessions", "home shows sessions");
  if (testing::Test::HasFatalFailure()) return;
  spin(500);
  w.shot("restore_sessions");
  w.close();
}

}  // namespace e2e
