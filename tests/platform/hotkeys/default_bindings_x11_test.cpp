// The twelve default bindings, registered through the key table, fire their own action when their
// keys are pressed on a real X server.
#include "hotkey_settings.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "test_loop.h"

// The chords follow the order of kAppActions, so press i must add entry i + 1 and match action i:
// "ctrl+Up" at index 8 needs nine entries, the last being kAppActions[8]. Waiting for each entry
// before the next press keeps a late one from being credited to the wrong chord.
TEST(DefaultBindingsX11, EachDefaultKeyFiresItsAction) {
  unregisterAllHotKeys();
  QList<AppAction> fired;
  const HotKeyBindings bindings = decodeHotKeys(std::nullopt);
  for (const auto& [action, hk] : bindings) {
    // A plain copy for the lambda to hold by value, since the handler runs long after this loop's
    // binding is gone.
    const AppAction a = action;
    registerHotKey(hk, [&fired, a] { fired << a; });
  }
  const char* chords[] = {"alt+z",       "alt+shift+e", "alt+a",   "alt+s",     "alt+shift+q", "alt+shift+d",
                          "alt+shift+a", "alt+shift+f", "ctrl+Up", "ctrl+Down", "ctrl+Left",   "ctrl+Right"};
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(chords[i]);
    QProcess p;
    p.start("xdotool", {"key", chords[i]});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_TRUE(testing_support::waitUntil([&] { return fired.size() == int(i) + 1; }));
    EXPECT_EQ(fired.last(), kAppActions[i]);
  }
  for (const auto& [action, hk] : bindings) unregisterHotKey(hk);
  EXPECT_TRUE(hotkeys::registeredIdentifiers().isEmpty());
}

TEST(DefaultBindingsX11, UnknownKeyIsRefusedBeforeAnyGrab) {
  HotKey hk = AppActionMeta::defaultHotKey(AppAction::answer);
  hk.key = KeyboardKey::physical(0x7FFFF);
  EXPECT_THROW(registerHotKey(hk, [] {}), hotkeys::HotKeyError);
}
