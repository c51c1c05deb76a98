// The real program's heads-up display on a private X display with a compositor, over a busy
// window: pictures of it expanded, streaming an answer, with the diagram the answer drew, and
// compact, taken from the screen as a user would see them.
#include "hud_program_fixture.h"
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

using HudPicturesProgramTest = HudProgramTest;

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
