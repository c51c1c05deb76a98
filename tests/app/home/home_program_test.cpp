// The real program on a private X display against the dev stack: sign in, the home screen with
// its dashboard over stored sessions, every destination of the rail, the new-session shortcut,
// and the screen in the light and the dark palette. The program says where its controls are in
// its log.
#include "program_process.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include "app_dirs.h"
#include "object_store.h"
#include "platform_permissions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

using testing_support::artifactsDir;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

using X = testing_support::XDisplay;

// The assertion returns from this helper alone, so a failed xdotool call marks the test failed
// while the caller carries on with its next step.
void xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

// The picture covers the root window, so its pixels are screen coordinates. A file that can't be
// loaded gives a null image, which lightness() turns into -1.
QImage screenshot(const QString& name) {
  QDir().mkpath(artifactsDir());
  const QString path = QDir(artifactsDir()).filePath(name);
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
  return QImage(path);
}

// A test first creates its account, because seed() needs the uid, then seeds, starts the program,
// signs in and closes it.
class HomeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    ASSERT_NE(auth, nullptr);
    // Has to lie under the XDG_DATA_HOME that start() sets, or the program would not find the
    // database that seed() fills.
    appData = home.path() + "/data/com.tovrin.vantrelle";
    // A returning user: the tour was completed once (the sound server gives a microphone).
    testing_support::markTourTaken(home.path(), kOnboardingFlagName);
  }
  // close() normally ends the program. After a failed assertion it may still be running, and is
  // killed here so that it doesn't outlive the test.
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
  }

  // Stores the account's sessions (and its theme) in its own database before the program starts.
  void seed(const QString& uid, int count, std::optional<QString> theme) {
    setAppDirsOverrides({.appData = appData, .documents = {}, .rename = {}});
    // The lambda captures nothing: its values are parameters, which live in the coroutine's own
    // frame across each co_await.
    runTask([](QString uid, int count, std::optional<QString> theme) -> QCoro::Task<void> {
      ObjectDatabase db = co_await openObjectStoreForUser(uid);
      for (int i = 0; i < count; ++i) {
        Session s;
        s.title = QStringLiteral("Platform loop %1").arg(i + 1);
        s.interviewType = i % 2 ? InterviewType::behavioral : InterviewType::systemDesign;
        s.companyName = QStringLiteral("Acme");
        // Session 0 started an hour ago and ended 20 minutes ago; each further one lies a day
        // earlier, so the list runs from newest to oldest.
        s.startTime = QDateTime::currentDateTime().addDays(-i).addSecs(-3600);
        s.endTime = s.startTime->addSecs(40 * 60);
        if (i == 1)
          s.evaluationJson = QStringLiteral(
              R"({"overallScore":78,"performanceBand":"strong","summary":"Structured answers with clear trade-offs.",)"
              R"("strengths":["Named the bottleneck early"],"nextSteps":["Quantify the capacity estimate"]})");
        auto put = sessions(db).put(s);
        co_await std::move(put);
      }
      if (theme) {
        AppSettings settings;
        settings.isarId = 0;
        settings.themeMode = *theme;
        auto write = db->writeTxn([settings](objectdb::WriteTxn& txn) mutable { return txn.put(settings); });
        co_await std::move(write);
      }
      // The store is let go before the overrides are cleared and before the program opens the same
      // files.
      co_await resetObjectStoreForTesting();
    }(uid, count, theme));
    setAppDirsOverrides({});
  }

  void start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto stackEnv = stack.environment();
    for (auto it = stackEnv.begin(); it != stackEnv.end(); ++it) env.insert(it.key(), it.value());
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    // Turns on the info lines, from which the tests read control positions and page changes.
    env.insert("QT_LOGGING_RULES", "vantrelle.*.info=true");
    program.setProcessEnvironment(env);
    // readLog() reads standard output, so whatever the program writes to standard error has to be
    // merged into it.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath("vantrelle"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The predicate also stores the window it finds; origin() and close() dereference it, so
    // nothing may click before this wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program.processId())).has_value(); }, 30000))
        << readLog().constData();
  }
  // readAll() empties the process's buffer, so the output is collected in `log`, which holds the
  // whole run.
  QByteArray readLog() {
    log += program.readAll();
    return log;
  }
  // Text logged at any earlier time satisfies this at once. To wait for a repeated line, count its
  // occurrences instead.
  bool logSays(const QString& text, int ms = 20000) {
    return waitUntil([&] { return readLog().contains(text.toUtf8()); }, ms);
  }
  QPoint origin() { return x.geometry(*window).topLeft(); }
  // The last position logged as `<key>=x,y` on a line holding `marker`, on screen.
  QPoint logged(const QString& marker, const QString& key) {
    EXPECT_TRUE(logSays(marker)) << log.constData();
    const qsizetype at = log.lastIndexOf(marker.toUtf8());
    const QString line = QString::fromUtf8(log.mid(at, log.indexOf('\n', at) - at));
    const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=(\\d+),(\\d+)")).match(line);
    EXPECT_TRUE(m.hasMatch()) << line.toStdString();
    // Logged positions are relative to the window: 40,120 in a window at 10,20 becomes 50,140 on
    // screen.
    return origin() + QPoint(m.captured(1).toInt(), m.captured(2).toInt());
  }
  // xdotool returns when the click is sent, not when the program has handled it, hence the pause.
  void clickAt(QPoint p) {
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    spin(150);
  }
  void signIn(const QString& email, const QString& password) {
    ASSERT_TRUE(logSays("face signIn ")) << log.constData();
    spin(300);
    clickAt(logged("face signIn ", "email"));
    xdotool({"type", "--delay", "5", email});
    clickAt(logged("face signIn ", "password"));
    xdotool({"type", "--delay", "5", password});
    xdotool({"key", "Return"});
    ASSERT_TRUE(logSays("gate shows home")) << log.constData();
  }
  int lightness(const QImage& shot, QPoint inWindow) {
    const QPoint p = origin() + inWindow;
    return shot.isNull() ? -1 : shot.pixelColor(p).lightness();
  }
  // Asks for an ordinary close through the X server, so the program must shut down by itself and
  // return 0.
  void close() {
    x.close(*window);
    ASSERT_TRUE(program.waitForFinished(15000)) << readLog().constData();
    EXPECT_EQ(program.exitCode(), 0) << log.constData();
  }

  // Members are destroyed in reverse order, so the process object goes before the home directory
  // and the stack that it uses.
  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  QTemporaryDir home;
  QString appData;
  X x;
  QProcess program;
  QByteArray log;
  std::optional<xcb_window_t> window;
};

TEST_F(HomeProgramTest, SignInReachesTheDashboardEveryDestinationAndTheNewSessionShortcut) {
  auth->createAccount("ada@example.org", "correct horse 1", true);
  seed(*auth->uidForEmail("ada@example.org"), 7, std::nullopt);
  start();
  signIn("ada@example.org", "correct horse 1");
  const QPoint sessions = logged("home rail", "sessions");
  spin(600);
  const QImage light = screenshot("home_program_light.png");
  // The rail on the surface colour and the stage on the canvas, both light.
  EXPECT_GT(lightness(light, {100, 600}), 200);
  EXPECT_GT(lightness(light, {700, 790}), 200);

  // "home" comes last because it is already the current page at the start, and a click on it
  // should follow a real change.
  for (const char* d : {"upcoming", "sessions", "resume", "home"}) {
    // The log keeps older lines, so a new visit shows as a higher count, not as the mere presence
    // of the line.
    const qsizetype before = readLog().count(QByteArray("home shows ") + d);
    clickAt(logged("home rail", d));
    EXPECT_TRUE(waitUntil([&] { return readLog().count(QByteArray("home shows ") + d) > before; }, 10000)) << d;
    spin(250);
    screenshot(QStringLiteral("home_program_%1.png").arg(d));
  }
  clickAt(sessions);
  ASSERT_TRUE(logSays("home shows sessions"));
  xdotool({"key", "ctrl+1"});
  EXPECT_TRUE(waitUntil([&] { return readLog().count("home shows home") >= 2; }, 10000)) << log.constData();

  // Ctrl+N opens the new-session dialog over the home screen: its backdrop darkens the stage.
  const int stage = lightness(screenshot("home_program_before_new.png"), {700, 790});
  xdotool({"key", "ctrl+n"});
  ASSERT_TRUE(logSays("home opens the new-session dialog")) << log.constData();
  // Each poll takes a new picture over the same file. With a stage of 240 before, the backdrop
  // must bring it below 180.
  EXPECT_TRUE(waitUntil(
      [&] {
        return lightness(screenshot("home_program_new_session.png"), {700, 790}) < stage - 60;
      },
      10000));
  // While it is open the home shortcuts do nothing.
  xdotool({"key", "ctrl+2"});
  spin(300);
  // One line comes from the loop and one from the click after it; a Ctrl+2 acted upon would add a
  // third.
  EXPECT_EQ(readLog().count("home shows sessions"), 2) << log.constData();
  close();
}

TEST_F(HomeProgramTest, AnAccountWithTheDarkThemeGetsADarkHome) {
  auth->createAccount("bea@example.org", "correct horse 2", true);
  seed(*auth->uidForEmail("bea@example.org"), 3, QStringLiteral("dark"));
  start();
  signIn("bea@example.org", "correct horse 2");
  // The position is not used; the call waits for the rail to be laid out.
  logged("home rail", "home");
  spin(800);
  const QImage dark = screenshot("home_program_dark.png");
  // The same two points as in the light test, which wants more than 200 there.
  EXPECT_LT(lightness(dark, {100, 600}), 70);
  EXPECT_LT(lightness(dark, {700, 790}), 70);
  close();
}

}  // namespace
