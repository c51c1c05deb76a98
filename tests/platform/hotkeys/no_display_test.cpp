// Without any display, registration fails with an error and unregistering is harmless.
#include <hotkeys/hotkeys.h>

#include <gtest/gtest.h>

#include <QtGlobal>

TEST(HotKeysWithoutDisplay, RegistrationFailsWithAClearErrorAndNothingElseBreaks) {
  // Has to come before the first library call in this process, so that no call finds a display to
  // connect to.
  qunsetenv("DISPLAY");
  hotkeys::unregisterAll();
  hotkeys::Registration r;
  r.identifier = "answer";
  r.key.keycode = 38;
  r.modifiers = {hotkeys::Modifier::alt};
  r.label = "Alt+A";
  try {
    hotkeys::registerHotKey(r);
    FAIL() << "registration should have failed";
  } catch (const hotkeys::HotKeyError& e) {
    EXPECT_STREQ(e.what(), "Cannot register the hot key Alt+A: no X11 display is available.");
  }
  EXPECT_TRUE(hotkeys::registeredIdentifiers().isEmpty());

  // A second failing registration, with another modifier, must raise the same error type; the
  // unregister calls after it name nothing that was registered and must not throw.
  r.modifiers = {hotkeys::Modifier::fn};
  EXPECT_THROW(hotkeys::registerHotKey(r), hotkeys::HotKeyError);
  hotkeys::unregisterHotKey("answer");
  hotkeys::unregisterAll();
}
