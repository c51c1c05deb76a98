// The real program's heads-up display on a private X display with a compositor, over a busy
// window: pictures of it expanded, streaming an answer, with the diagram the answer drew, and
// compact, taken from the screen as a user would see them.
#include "program_process.h"
#include "platform_permissions.h"
#include "spoken_audio.h"
#include "test_loop.h"
#include "window_below.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/core_backend.h"
#include "modules/firestore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <memory>
#include <optional>

using testing_support::clickAt;
using testing_support::speakUntilHeard;
using testing_support::spin;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

void shoot(const QString& name) {
  QDir().mkpath(testing_support::artifactsDir() + "/hud_views");
  QProcess::execute("import", {"-window", "root", testing_support::artifactsDir() + "/hud_views/" + name + ".png"});
}

class HudPicturesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VANTRELLE_DEVSTACK_SPEECH_PHRASES", "how would you design a news feed");
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    ASSERT_NE(auth, nullptr);
    auth->createAccount("ada@example.org", "correct horse 1", true);
    testing_support::markTourTaken(home.path(), kOnboardingFlagName);
    below.show();
    spin(300);
  }

  void startAndSignIn() {
    QMap<QString, QString> env = stack.environment();
    env.insert("VANTRELLE_DEV_SESSION", "Backend loop");
    program = std::make_unique<testing_support::ProgramProcess>(env, home.path());
    ASSERT_TRUE(program->process.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program->process.processId())).has_value(); }, 30000))
        << program->readLog().constData();
    testing_support::signIn(*program, x.geometry(*window).topLeft(), "ada@example.org", "correct horse 1");
    ASSERT_TRUE(program->waitFor("hud boxes", 40000)) << program->readLog().constData();
    spin(800);
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  QTemporaryDir home;
  testing_support::XDisplay x;
  testing_support::WindowBelow below{QColor(0xF1F5F9), testing_support::WindowBelow::Look::busy};
  std::unique_ptr<testing_support::ProgramProcess> program;
  std::optional<xcb_window_t> window;
};

TEST_F(HudPicturesProgramTest, TheDisplayOverABusyWindowExpandedStreamingWithItsDiagramAndCompact) {
  startAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  const QRect collapse = program->box("hudCollapse");
  const QRect end = program->box("hudEnd");
  ASSERT_FALSE(collapse.isEmpty()) << program->log.constData();
  shoot("program_expanded");

  // Slow pieces, so the answer is still arriving when the picture is taken.
  stack.module<devstack::CoreBackendModule>()->setPieceDelayMs(120);
  spin(500);
  const int heard = program->count("final turn Interviewer");
  ASSERT_TRUE(speakUntilHeard("vsink", "how would you design a news feed", [&] {
    return program->count("final turn Interviewer") > heard;
  })) << program->readLog().constData();
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(program->waitFor("answer asked", 5000)) << program->readLog().constData();
  spin(2500);
  EXPECT_EQ(program->count("answer finished"), 0) << "the answer ended before its picture";
  shoot("program_streaming");
  ASSERT_TRUE(program->waitFor("answer finished", 60000)) << program->readLog().constData();
  spin(1500);
  shoot("program_diagram");

  const int pressesOnHud = below.presses;
  clickAt(collapse.center());
  ASSERT_TRUE(program->waitFor("compact true", 5000)) << program->readLog().constData();
  EXPECT_EQ(below.presses, pressesOnHud) << "the collapse click went through the display";
  spin(600);
  shoot("program_compact");
  clickAt(collapse.center());
  ASSERT_TRUE(program->waitFor("compact false", 5000)) << program->readLog().constData();
  spin(400);
  clickAt(end.center());
  ASSERT_TRUE(program->waitFor("window restored", 15000)) << program->readLog().constData();
  x.close(*window);
  ASSERT_TRUE(program->process.waitForFinished(15000)) << program->readLog().constData();
}

}  // namespace
