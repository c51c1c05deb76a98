// The real program's hot keys on a private X display: they work while another window has the
// focus, and End gives every combination back to the other clients.
#include "spoken_audio.h"
#include "program_process.h"
#include "platform_permissions.h"
#include "test_loop.h"
#include "window_below.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include <hotkeys/hotkeys.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

using testing_support::clickAt;
using testing_support::speakUntilHeard;
using testing_support::spin;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

constexpr std::uint32_t kKeyA = 38;  // the A key's position

using Program = testing_support::ProgramProcess;

// Whether this process can grab Alt+A itself (it cannot while another client holds it).
bool altAIsFree(int* presses) {
  hotkeys::Registration r;
  r.identifier = "probe";
  r.key.keycode = kKeyA;
  r.modifiers = {hotkeys::Modifier::alt};
  r.label = "Alt+A";
  r.onPressed = [presses] { ++*presses; };
  try {
    hotkeys::registerHotKey(r);
  } catch (const hotkeys::HotKeyError&) {
    return false;
  }
  return true;
}

TEST(HudHotKeysProgramTest, AltAAsksWhileAnotherWindowHasTheFocusAndEndGivesTheKeyBack) {
  qputenv("VANTRELLE_DEVSTACK_SPEECH_PHRASES", "tell me about your last project");
  devstack::DevStack stack;
  ASSERT_TRUE(stack.start());
  auto* auth = stack.module<devstack::AuthModule>();
  ASSERT_NE(auth, nullptr);
  auth->createAccount("ada@example.org", "correct horse 1", true);
  // The window that has the focus while the display runs over it.
  testing_support::WindowBelow below{QColor(0x1E, 0x40, 0x7D)};
  below.show();
  spin(300);
  testing_support::XDisplay x;
  QTemporaryDir home;
  testing_support::markTourTaken(home.path(), kOnboardingFlagName);

  auto env = stack.environment();
  env.insert("VANTRELLE_DEV_SESSION", "Hot keys");
  Program program(env, home.path());
  ASSERT_TRUE(program.process.waitForStarted(5000));
  std::optional<xcb_window_t> window;
  ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program.process.processId())).has_value(); }, 30000))
      << program.readLog().constData();
  ASSERT_TRUE(program.waitFor("face signIn ", 30000)) << program.log.constData();
  spin(300);
  xdotool({"type", "--delay", "5", "ada@example.org"});
  const QRegularExpressionMatch at =
      QRegularExpression("password=(\\d+),(\\d+)").match(QString::fromUtf8(program.readLog()));
  ASSERT_TRUE(at.hasMatch()) << program.log.constData();
  clickAt(x.geometry(*window).topLeft() + QPoint(at.captured(1).toInt(), at.captured(2).toInt()));
  xdotool({"type", "--delay", "5", "correct horse 1"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(program.waitFor("hud attached", 40000)) << program.readLog().constData();
  // The twelfth grab is the last step of the start-up: wait until Alt+A is the program's.
  int probePresses = 0;
  const auto heldByProgram = [&] {
    if (!altAIsFree(&probePresses)) return true;
    hotkeys::unregisterHotKey("probe");
    return false;
  };
  ASSERT_TRUE(waitUntil(heldByProgram, 15000)) << "the program never grabbed Alt+A";

  // The window below takes the focus with a click beside the display.
  const int before = below.presses;
  clickAt(QPoint(120, 1000));
  ASSERT_TRUE(waitUntil([&] { return below.presses > before; }, 3000)) << "the overlay swallowed the click";
  ASSERT_TRUE(waitUntil([&] { return below.isActiveWindow(); }, 3000));

  spin(500);
  ASSERT_TRUE(speakUntilHeard("vsink", "tell me about your last project", [&] {
    return program.count("final turn Interviewer") > 0;
  })) << program.readLog().constData();
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(program.waitFor("answer asked", 10000)) << program.readLog().constData();
  ASSERT_TRUE(program.waitFor("answer finished", 30000)) << program.readLog().constData();
  EXPECT_TRUE(below.isActiveWindow());  // the key press did not take the focus away

  // End by its own hot key, still from the window below.
  xdotool({"key", "alt+shift+e"});
  ASSERT_TRUE(program.waitFor("window restored", 15000)) << program.readLog().constData();
  // Every variant of the combination is free: this process grabs it and gets the press.
  ASSERT_TRUE(waitUntil([&] { return altAIsFree(&probePresses); }, 10000)) << "Alt+A is still grabbed after End";
  xdotool({"key", "alt+a"});
  EXPECT_TRUE(waitUntil([&] { return probePresses == 1; }, 5000));
  hotkeys::unregisterHotKey("probe");
  EXPECT_EQ(program.count("answer asked"), 1);
}

}  // namespace
