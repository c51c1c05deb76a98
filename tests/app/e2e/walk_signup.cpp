// The newcomer's first minutes: a fresh data folder, two-step sign-up, the verification view and
// the stand-in's link, home, and the tour with its microphone meter, up to the dashboard.
#include "walk.h"

#include "modules/auth.h"
#include "modules/backend_api.h"

#include "platform_permissions.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

using testing_support::spin;
using testing_support::waitUntil;

namespace e2e {
namespace {

// The controls of the latest "face <key> ..." report of the sign-in page, on screen.
QHash<QString, QPoint> face(Walk& w, const QString& key) {
  QHash<QString, QPoint> out = w.app->face(key);
  const auto window = w.x.windowOf(w.app->process.processId());
  EXPECT_TRUE(window.has_value());
  // The window's place once the face is up: it may still have been moving before.
  const QPoint origin = window ? w.x.geometry(*window).topLeft() : QPoint();
  for (QPoint& p : out) p += origin;
  return out;
}

void typeInto(QPoint field, const QString& text) {
  testing_support::clickAt(field);
  testing_support::typeText(text);
}

// One GET on the test's own loop (the dev stack answers on the same loop); the status.
int httpGet(const QUrl& url) {
  QNetworkAccessManager nam;
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = nam.get(req);
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  return status;
}

// Speech into a sink without blocking the loop, so the program's log can be read while it plays.
std::unique_ptr<QProcess> startSpeaking(const QString& sink, const QString& text) {
  auto p = std::make_unique<QProcess>();
  p->start(
      "sh",
      {"-c", QStringLiteral("espeak-ng -s 140 -w /dev/stdout '%1' | paplay --latency-msec=30 -d %2").arg(text, sink)});
  return p;
}

// What the latest "level meter <kind> working|quiet" line of the program said.
QString lastLevel(Walk& w, const QString& line) {
  const QByteArray log = w.log();
  const qsizetype up = log.lastIndexOf((line + "working").toUtf8()), down = log.lastIndexOf((line + "quiet").toUtf8());
  if (up < 0 && down < 0) return {};
  return up > down ? QStringLiteral("working") : QStringLiteral("quiet");
}

// Shows the onboarding step titled `title`, then screenshots it once its page has settled.
void onStep(Walk& w, const QString& title, const QString& shot) {
  ASSERT_TRUE(w.shows(title)) << w.app->texts().toStdString();
  spin(400);
  w.shot(shot);
}

}  // namespace

void signUpAndOnboard(Walk& w) {
  auto* auth = w.stack.module<devstack::AuthModule>();
  auto* backend = w.stack.module<devstack::BackendApiModule>();
  ASSERT_NE(auth, nullptr);
  ASSERT_NE(backend, nullptr);
  auth->setAutoVerify(false);
  w.start();

  // Sign-up, first step: the name and the address.
  auto c = face(w, "signIn");
  spin(300);
  w.shot("signup_sign_in");
  testing_support::clickAt(c["bottom"]);  // "Create one"
  c = face(w, "signUp");
  typeInto(c["first"], w.firstName);
  typeInto(c["last"], w.lastName);
  typeInto(c["email"], w.email);
  spin(200);
  w.shot("signup_details");
  testing_support::clickAt(c["primary"]);

  // Second step: the password, sent with Enter.
  c = face(w, "signUp.password");
  typeInto(c["password"], w.password);
  spin(200);
  w.shot("signup_password");
  w.key("Return");

  // Unverified: the verification view names the address.
  c = face(w, "verify");
  ASSERT_TRUE(w.shows(w.email)) << w.app->texts().toStdString();
  spin(400);
  w.shot("signup_verify");
  EXPECT_FALSE(auth->isEmailVerified(w.email));
  w.uid = auth->uidForEmail(w.email).value_or(QString());
  ASSERT_FALSE(w.uid.isEmpty()) << "the sign-up made no account";

  // The link from the stand-in's mail, opened as a browser would; then the re-check.
  const QString link = backend->lastLink("verify", w.email);
  ASSERT_FALSE(link.isEmpty()) << "no verification link was sent";
  EXPECT_EQ(httpGet(QUrl(link)), 200);
  ASSERT_TRUE(auth->isEmailVerified(w.email));
  testing_support::clickAt(c["check"]);  // "I've verified - continue"
  ASSERT_TRUE(w.logSays("gate shows home")) << w.log().constData();

  // The tour opens by itself for the newcomer.
  onStep(w, "Welcome to Vantrelle", "signup_onboarding_welcome");
  ASSERT_TRUE(w.press("Continue"));
  onStep(w, "An overlay over your call", "signup_onboarding_hud");
  ASSERT_TRUE(w.press("Continue"));
  onStep(w, "Two kinds of round", "signup_onboarding_rounds");
  ASSERT_TRUE(w.press("Continue"));
  onStep(w, "Allow access", "signup_onboarding_permissions");

  // Each meter opens with its row's "Test": quiet over silence, "Working" while speech plays into
  // what feeds it (the microphone first), and quiet again after.
  const struct {
    const char* row;
    const char* kind;  // as the program's log names it
    const char* sink;
    const char* shot;
  } meters[] = {{"Microphone", "microphone", "vmic_sink", "mic"}, {"System audio", "systemAudio", "vsink", "system"}};
  for (const auto& m : meters) {
    SCOPED_TRACE(m.row);
    const QString line = QStringLiteral("level meter %1 ").arg(QLatin1String(m.kind));
    // The rows' buttons share one column: the Test button of this row is where that column
    // crosses the row's title.
    const QRect row = w.app->find(m.row), button = w.app->find("Test");
    ASSERT_FALSE(row.isNull() || button.isNull()) << w.app->texts().toStdString();
    const int working = w.app->count((line + "working").toUtf8());
    testing_support::clickAt(QPoint(button.center().x(), row.center().y()));
    ASSERT_TRUE(w.logSays(line + "listening")) << w.app->texts().toStdString() << "\n"
                                               << w.log().right(3000).constData();
    ASSERT_TRUE(w.shows("Stop")) << w.app->texts().toStdString();
    spin(800);
    EXPECT_EQ(w.app->count((line + "working").toUtf8()), working) << "the meter rose over silence";
    w.shot(QStringLiteral("signup_meter_%1_quiet").arg(QLatin1String(m.shot)));
    bool rose = false;
    // A loaded machine can underrun the player; saying it again is what a speaker does too.
    for (int attempt = 0; attempt < 3 && !rose; ++attempt) {
      auto player = startSpeaking(m.sink, "hello, can you hear me");
      rose = waitUntil([&] { return w.app->count((line + "working").toUtf8()) > working; }, 10000);
      if (rose) {
        spin(100);
        w.shot(QStringLiteral("signup_meter_%1_working").arg(QLatin1String(m.shot)));
      }
      player->waitForFinished(15000);
    }
    ASSERT_TRUE(rose) << "the meter never rose while speech played into " << m.sink << "\n"
                      << w.log().right(3000).constData();
    EXPECT_TRUE(waitUntil([&] { return lastLevel(w, line) == "quiet"; }, 10000))
        << "the meter stayed up after the speech";
  }

  // "Get started" closes the tour onto the dashboard, with nothing over it.
  ASSERT_TRUE(w.press("Get started"));
  ASSERT_TRUE(waitUntil([&] { return !w.shows("Allow access", 0) && !w.shows("Get started", 0); }, 10000))
      << w.app->texts().toStdString();
  EXPECT_TRUE(w.shows("Overall Performance")) << w.app->texts().toStdString();
  EXPECT_TRUE(w.shows("Recent Sessions")) << w.app->texts().toStdString();
  // The tour is recorded as taken, so the next start of the program opens none.
  EXPECT_TRUE(
      waitUntil([&] { return QFile::exists(w.home + "/data/com.tovrin.vantrelle/" + kOnboardingFlagName); }, 5000));
  spin(400);
  w.shot("signup_dashboard");
}

}  // namespace e2e
