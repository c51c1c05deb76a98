// The real program beside the stand-in stack on a private X display, over a busy window: a
// returning user's account, and a live session the program opens by itself after the sign-in.
#pragma once

#include "program_process.h"
#include "platform_permissions.h"
#include "test_loop.h"
#include "window_below.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

class HudProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VANTRELLE_DEVSTACK_SPEECH_PHRASES", "how would you design a news feed");
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    ASSERT_NE(auth, nullptr);
    auth->createAccount("ada@example.org", "correct horse 1", true);
    testing_support::markTourTaken(home.path(), kOnboardingFlagName);
    below.setGeometry(QRect(QPoint(0, 0), x.screenSize()));
    below.show();
    testing_support::spin(300);
  }

  // Starts the program (with `extra` in its environment), signs in and waits until the display
  // has logged where its boxes are.
  void startAndSignIn(const QMap<QString, QString>& extra = {}) {
    QMap<QString, QString> env = stack.environment();
    env.insert("VANTRELLE_DEV_SESSION", "Backend loop");
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    program = std::make_unique<testing_support::ProgramProcess>(env, home.path());
    ASSERT_TRUE(program->process.waitForStarted(5000));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return (window = x.windowOf(program->process.processId())).has_value(); }, 30000))
        << program->readLog().constData();
    testing_support::signIn(*program, x.geometry(*window).topLeft(), "ada@example.org", "correct horse 1");
    ASSERT_TRUE(program->waitFor("hud boxes", 40000)) << program->readLog().constData();
    testing_support::spin(800);
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  QTemporaryDir home;
  testing_support::XDisplay x;
  testing_support::WindowBelow below{QColor(0xF1F5F9), testing_support::WindowBelow::Look::busy};
  std::unique_ptr<testing_support::ProgramProcess> program;
  std::optional<xcb_window_t> window;
};
