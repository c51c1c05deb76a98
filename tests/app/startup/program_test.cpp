// The real program on a private X display with openbox, against the dev stack, watched and
// driven from outside as a user would.
#include "program_process.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include "object_store.h"
#include "app_dirs.h"
#include "platform_permissions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using testing_support::artifactsDir;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

using X = testing_support::XDisplay;

// Lightness (0..255) of a screen point, from a fresh screenshot saved as `name`.
int lightnessAt(const QString& name, QPoint at) {
  const QString path = QDir(artifactsDir()).filePath(name);
  QDir().mkpath(artifactsDir());
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
  const QImage shot(path);
  return shot.isNull() ? -1 : shot.pixelColor(at).lightness();
}

using Program = testing_support::ProgramProcess;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    ASSERT_NE(auth, nullptr);
    // A returning user who has taken the tour: the home screen opens no onboarding over the page.
    testing_support::markTourTaken(home.path(), kOnboardingFlagName);
  }

  // Starts the program and waits for its window; fails the test when it does not come.
  xcb_window_t startProgram(std::unique_ptr<Program>& program) {
    program = std::make_unique<Program>(stack.environment(), home.path());
    EXPECT_TRUE(program->process.waitForStarted(5000));
    std::optional<xcb_window_t> w;
    EXPECT_TRUE(waitUntil([&] { return (w = x.windowOf(program->process.processId())).has_value(); }, 30000))
        << program->readLog().constData();
    return w.value_or(0);
  }

  void closeAndExpectExit(Program& program, xcb_window_t window) {
    x.close(window);
    ASSERT_TRUE(program.process.waitForFinished(15000)) << program.readLog().constData();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0) << program.readLog().constData();
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  QTemporaryDir home;
  X x;
};

TEST_F(ProgramTest, FirstStartShowsTheLightGateCentredOnThePointersDisplayAndClosingEndsIt) {
  xdotool({"mousemove", "200", "200"});
  std::unique_ptr<Program> program;
  const xcb_window_t window = startProgram(program);
  ASSERT_NE(window, 0u);
  const QSize screen = x.screenSize();
  const QRect expected(QPoint((screen.width() - 1240) / 2, (screen.height() - 820) / 2), QSize(1240, 820));
  EXPECT_TRUE(waitUntil([&] { return x.geometry(window) == expected; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return program->readLog().contains("gate shows sign-in"); }, 10000))
      << program->log.constData();
  // A point of the page's margin, clear of the brand panel's text and the theme toggle; the first
  // frames may still be fading in on a busy machine.
  int light = -1;
  EXPECT_TRUE(waitUntil(
      [&] { return (light = lightnessAt("startup_first_start.png", expected.topLeft() + QPoint(40, 700))) > 200; },
      10000))
      << light;
  closeAndExpectExit(*program, window);
}

TEST_F(ProgramTest, TheFirstPageLoadsTheCoreWithoutTheMediaStackTheScriptEngineTheSoundServerOrGraphviz) {
  std::unique_ptr<Program> program;
  const xcb_window_t window = startProgram(program);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(program->waitFor("gate shows sign-in")) << program->log.constData();
  const qint64 pid = program->process.processId();
  auto mapped = [pid](const char* name) {
    const QStringList files = testing_support::mappedFiles(pid);
    return std::any_of(files.begin(), files.end(), [name](const QString& f) { return f.contains(QLatin1String(name)); });
  };
  // The core loads once the page is up; what a phone call, a code block, a capture or a diagram
  // needs comes later.
  ASSERT_TRUE(waitUntil([&] { return mapped("/libcore_lib.so"); }, 15000)) << program->readLog().constData();
  spin(300);
  for (const char* later : {"/libcore_media.so", "/libgstreamer-1.0.so", "/libnice.so", "/libvantrelle_highlight.so",
                            "/libQt6Qml.so", "/libpulse.so", "/libsndfile.so", "/libcore_diagram.so", "/libgvc.so"})
    EXPECT_FALSE(mapped(later)) << later << " is loaded with the first page";
  closeAndExpectExit(*program, window);
}

// A copy of the program beside a native core that cannot be loaded: its window shows what failed
// and stays, so a second start finds a copy the user can see, and "Quit" ends it cleanly.
TEST_F(ProgramTest, ACoreThatFailsToLoadShowsTheFailureAndASecondStartFindsThatWindow) {
  QTemporaryDir broken;
  ASSERT_TRUE(broken.isValid());
  const QDir built(QCoreApplication::applicationDirPath());
  for (const QFileInfo& f : built.entryInfoList({"lib*.so", "vantrelle"}, QDir::Files)) {
    const QString to = QDir(broken.path()).filePath(f.fileName());
    if (f.fileName() == "vantrelle") {
      // A copy, not a link: the program looks for its libraries beside its own file.
      ASSERT_TRUE(QFile::copy(f.filePath(), to));
    } else if (f.fileName() == "libcore_lib.so") {
      QFile damaged(to);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
      damaged.write("not a library");
    } else {
      ASSERT_TRUE(QFile::link(f.filePath(), to));
    }
  }
  Program first(stack.environment(), home.path(), QDir(broken.path()).filePath("vantrelle"));
  ASSERT_TRUE(first.process.waitForStarted(5000));
  std::optional<xcb_window_t> window;
  ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(first.process.processId())).has_value(); }, 60000))
      << first.readLog().constData();
  ASSERT_TRUE(first.shows("Vantrelle could not start", 30000)) << first.texts().toStdString();
  EXPECT_TRUE(first.shows("libcore_lib.so")) << first.texts().toStdString();
  spin(500);
  EXPECT_TRUE(x.viewable(*window)) << "the failed copy hid its window";

  Program second(stack.environment(), home.path());
  ASSERT_TRUE(second.process.waitForFinished(20000)) << second.readLog().constData();
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_EQ(first.process.state(), QProcess::Running);
  EXPECT_TRUE(x.viewable(*window)) << "the second start was handed to a copy without a window";

  QDir().mkpath(artifactsDir());
  QProcess::execute("import", {"-window", "root", QDir(artifactsDir()).filePath("startup_core_failure.png")});
  ASSERT_TRUE(first.press("Quit"));
  ASSERT_TRUE(waitUntil([&] { return first.process.state() == QProcess::NotRunning; }, 15000))
      << first.readLog().constData();
  EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.process.exitCode(), 0) << first.readLog().constData();
}

TEST_F(ProgramTest, StoredDarkThemeGivesADarkGate) {
  setAppDirsOverrides({.appData = home.path() + "/data/com.tovrin.vantrelle", .documents = {}, .rename = {}});
  runTask([]() -> QCoro::Task<void> {
    ObjectDatabase db = co_await openObjectStoreForUser(std::nullopt);
    AppSettings settings;
    settings.isarId = 0;
    settings.themeMode = QStringLiteral("dark");
    auto write = db->writeTxn([settings](objectdb::WriteTxn& txn) mutable { return txn.put(settings); });
    co_await std::move(write);
    co_await resetObjectStoreForTesting();
  }());
  std::unique_ptr<Program> program;
  const xcb_window_t window = startProgram(program);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitUntil([&] { return program->readLog().contains("gate shows sign-in"); }, 10000))
      << program->log.constData();
  int light = -1;
  EXPECT_TRUE(waitUntil(
      [&] {
        return (light = lightnessAt("startup_dark_gate.png", x.geometry(window).topLeft() + QPoint(40, 700))) < 60;
      },
      10000))
      << light;
  closeAndExpectExit(*program, window);
}

TEST_F(ProgramTest, VerifiedAccountReachesHomeAndTheCaptionStripMovesTheWindow) {
  auth->createAccount("ada@example.org", "correct horse 1", true);
  std::unique_ptr<Program> program;
  const xcb_window_t window = startProgram(program);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitUntil([&] { return program->readLog().contains("gate shows sign-in"); }, 10000))
      << program->log.constData();
  spin(300);
  // The e-mail field has the focus; the password field, below it, submits on Return. The page
  // logs where its fields are once its face has settled.
  ASSERT_TRUE(waitUntil([&] { return program->readLog().contains("face signIn "); }, 10000))
      << program->log.constData();
  xdotool({"type", "--delay", "5", "ada@example.org"});
  const QRegularExpressionMatch at =
      QRegularExpression("password=(\\d+),(\\d+)").match(QString::fromUtf8(program->readLog()));
  ASSERT_TRUE(at.hasMatch()) << program->log.constData();
  const QPoint password = x.geometry(window).topLeft() + QPoint(at.captured(1).toInt(), at.captured(2).toInt());
  xdotool({"mousemove", QString::number(password.x()), QString::number(password.y()), "click", "1"});
  xdotool({"type", "--delay", "5", "correct horse 1"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return program->readLog().contains("gate shows home"); }, 20000))
      << program->readLog().constData();
  spin(500);
  lightnessAt("startup_home.png", {0, 0});

  const QRect before = x.geometry(window);
  const QPoint grab = before.topLeft() + QPoint(620, 18);
  xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1"});
  spin(150);
  for (int step = 1; step <= 10; ++step) {
    xdotool({"mousemove", QString::number(grab.x() - 10 * step), QString::number(grab.y() + 8 * step)});
    spin(30);
  }
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(waitUntil([&] { return x.geometry(window).topLeft() == before.topLeft() + QPoint(-100, 80); }, 5000))
      << x.geometry(window).x() << "," << x.geometry(window).y() << "\n"
      << program->readLog().constData();
  closeAndExpectExit(*program, window);
}

}  // namespace
