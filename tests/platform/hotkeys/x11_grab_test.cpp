// Global grabs against a real X server: another client's focused window, lock keys, conflicts.
#include <hotkeys/hotkeys.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QApplication>
#include <QWidget>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "test_loop.h"

using testing_support::waitUntil;

namespace {

constexpr std::uint32_t kKeyA = 38, kKeyZ = 52, kKeyQ = 24, kKeyUp = 111;
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;

void xdotool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A separate X client: owns a focused window and may grab keys itself.
class OtherClient {
 public:
  OtherClient() {
    conn_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~OtherClient() { xcb_disconnect(conn_); }

  void showFocusedWindow() {
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {screen_->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, 50, 50, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(conn_, window_);
    xcb_flush(conn_);
    ASSERT_TRUE(waitUntil([&] { return isViewable(); }));
    ASSERT_TRUE(waitUntil([&] {
      xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
      auto r = xcb_reply::own(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
      return r && r->focus == window_;
    }));
  }

  // The keycodes of every key press that has reached the focused window so far.
  const std::vector<int>& keyPresses() {
    while (auto ev = xcb_reply::own(xcb_poll_for_event(conn_)))
      if ((ev->response_type & 0x7f) == XCB_KEY_PRESS)
        seen_.push_back(reinterpret_cast<xcb_key_press_event_t*>(ev.get())->detail);
    return seen_;
  }
  // Waits until the focused window has seen `keycode` pressed `times` times. Keys reach clients in
  // the order they were typed, so every earlier key has been delivered by then, grabbed or not.
  bool waitForKey(std::uint32_t keycode, long times = 1) {
    return waitUntil([&] {
      const auto& keys = keyPresses();
      return std::count(keys.begin(), keys.end(), int(keycode)) >= times;
    });
  }

  // True when every lock variant of the combination could be grabbed; the grabs are kept.
  bool grabAllVariants(std::uint32_t keycode, std::uint16_t mods) {
    bool ok = true;
    for (int locks : {0, int(XCB_MOD_MASK_LOCK), int(kNumLock), int(XCB_MOD_MASK_LOCK | kNumLock)}) {
      auto cookie = xcb_grab_key_checked(conn_, 0, screen_->root, std::uint16_t(mods | locks), keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_reply::own(xcb_request_check(conn_, cookie))) ok = false;
    }
    return ok;
  }

  bool grabPlain(std::uint32_t keycode, std::uint16_t mods) {
    auto cookie =
        xcb_grab_key_checked(conn_, 0, screen_->root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    return !xcb_reply::own(xcb_request_check(conn_, cookie));
  }

  void ungrabAll() {
    xcb_ungrab_key(conn_, XCB_GRAB_ANY, screen_->root, XCB_MOD_MASK_ANY);
    xcb_flush(conn_);
  }

  bool numLockOn() {
    auto r = xcb_reply::own(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, screen_->root), nullptr));
    return r && (r->mask & kNumLock);
  }

 private:
  bool isViewable() {
    auto r = xcb_reply::own(xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window_), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  xcb_window_t window_ = 0;
  std::vector<int> seen_;
};

hotkeys::Registration hotKey(const QString& id, std::uint32_t keycode, QList<hotkeys::Modifier> mods, int* presses) {
  hotkeys::Registration r;
  r.identifier = id;
  r.key.keycode = keycode;
  r.modifiers = std::move(mods);
  r.label = id;
  r.onPressed = [presses] { ++*presses; };
  return r;
}

class HotKeysX11 : public ::testing::Test {
 protected:
  void TearDown() override { hotkeys::unregisterAll(); }
};

TEST_F(HotKeysX11, FiresWhileAnotherClientHasFocusUnderEveryLockState) {
  OtherClient other;
  ASSERT_NO_FATAL_FAILURE(other.showFocusedWindow());
  int presses = 0;
  hotkeys::registerHotKey(hotKey("togglePill", kKeyZ, {hotkeys::Modifier::alt}, &presses));

  struct LockCase {
    const char* toggle;  // lock key pressed before the hot key, and again after it
    bool numLock;
  } cases[] = {{nullptr, false}, {"Num_Lock", true}, {"Caps_Lock", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toggle ? c.toggle : "no lock");
    if (c.toggle) xdotool({"key", c.toggle});
    // The server may still be working through the lock key sent by another client.
    ASSERT_TRUE(waitUntil([&] { return other.numLockOn() == c.numLock; }));
    const int before = presses;
    xdotool({"key", "alt+z"});
    EXPECT_TRUE(waitUntil([&] { return presses == before + 1; }));
    if (c.toggle) xdotool({"key", c.toggle});
  }
  // Without its modifier the key is not taken from the focused window, and it is the only z the
  // window saw.
  xdotool({"key", "z"});
  ASSERT_TRUE(other.waitForKey(kKeyZ));
  QCoreApplication::processEvents();
  const auto& keys = other.keyPresses();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), int(kKeyZ)), 1) << "the focused window saw the grabbed key";
  EXPECT_EQ(presses, 3);  // one press each, no doubles from overlapping grabs
}

TEST_F(HotKeysX11, KeyTakenByAnotherClientFailsCleanly) {
  OtherClient other;
  ASSERT_TRUE(other.grabPlain(kKeyQ, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
  int presses = 0;
  try {
    hotkeys::registerHotKey(
        hotKey("requirements", kKeyQ, {hotkeys::Modifier::alt, hotkeys::Modifier::shift}, &presses));
    FAIL() << "registration should have failed";
  } catch (const hotkeys::HotKeyError& e) {
    EXPECT_STREQ(e.what(), "The hot key requirements is already in use by another application.");
  }
  EXPECT_FALSE(hotkeys::registeredIdentifiers().contains("requirements"));

  // The failed registration left none of its lock variants grabbed.
  other.ungrabAll();
  OtherClient third;
  EXPECT_TRUE(third.grabAllVariants(kKeyQ, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
  third.ungrabAll();

  // And the library goes on working.
  hotkeys::registerHotKey(hotKey("answer", kKeyA, {hotkeys::Modifier::alt}, &presses));
  xdotool({"key", "alt+a"});
  EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
}

TEST_F(HotKeysX11, UnregisterReleasesGrabsAndHandlersMayUnregister) {
  int presses = 0, upPresses = 0;
  hotkeys::registerHotKey(hotKey("togglePill", kKeyZ, {hotkeys::Modifier::alt}, &presses));
  hotkeys::registerHotKey(hotKey("answer", kKeyA, {hotkeys::Modifier::alt}, &presses));
  auto up = hotKey("moveWindowUp", kKeyUp, {hotkeys::Modifier::control}, &upPresses);
  up.onPressed = [&] {
    ++upPresses;
    hotkeys::unregisterAll();  // as ending a session from its own hot key does
  };
  hotkeys::registerHotKey(up);
  EXPECT_EQ(hotkeys::registeredIdentifiers(), QStringList({"togglePill", "answer", "moveWindowUp"}));

  hotkeys::unregisterHotKey("answer");
  OtherClient probe;
  EXPECT_TRUE(probe.grabAllVariants(kKeyA, XCB_MOD_MASK_1));
  EXPECT_FALSE(probe.grabPlain(kKeyZ, XCB_MOD_MASK_1 | kNumLock));
  probe.ungrabAll();

  xdotool({"key", "ctrl+Up"});
  ASSERT_TRUE(waitUntil([&] { return upPresses == 1; }));
  EXPECT_TRUE(hotkeys::registeredIdentifiers().isEmpty());
  EXPECT_TRUE(probe.grabAllVariants(kKeyZ, XCB_MOD_MASK_1));
  EXPECT_TRUE(probe.grabAllVariants(kKeyUp, XCB_MOD_MASK_CONTROL));
  probe.ungrabAll();

  // Released, the combination reaches the focused window instead.
  OtherClient other;
  ASSERT_NO_FATAL_FAILURE(other.showFocusedWindow());
  xdotool({"key", "alt+z"});
  ASSERT_TRUE(other.waitForKey(kKeyZ));
  QCoreApplication::processEvents();
  EXPECT_EQ(presses, 0);
}

TEST_F(HotKeysX11, SharedCombinationStaysGrabbedUntilItsLastUser) {
  int first = 0, second = 0;
  hotkeys::registerHotKey(hotKey("one", kKeyZ, {hotkeys::Modifier::alt}, &first));
  hotkeys::registerHotKey(hotKey("two", kKeyZ, {hotkeys::Modifier::alt}, &second));
  xdotool({"key", "alt+z"});
  ASSERT_TRUE(waitUntil([&] { return first == 1 && second == 1; }));

  hotkeys::unregisterHotKey("one");
  xdotool({"key", "alt+z"});
  EXPECT_TRUE(waitUntil([&] { return second == 2; }));
  EXPECT_EQ(first, 1);
}

TEST_F(HotKeysX11, LogicalKeyIsResolvedThroughTheKeyboardMap) {
  int presses = 0;
  hotkeys::Registration r = hotKey("logical", 0, {hotkeys::Modifier::control, hotkeys::Modifier::shift}, &presses);
  r.key.keysym = 'a';
  hotkeys::registerHotKey(r);
  xdotool({"key", "ctrl+shift+a"});
  EXPECT_TRUE(waitUntil([&] { return presses == 1; }));

  hotkeys::Registration unknown = hotKey("nothing", 0, {}, &presses);
  unknown.key.keysym = 0x1008ff99;  // a media keysym that no key of the test keyboard carries
  EXPECT_THROW(hotkeys::registerHotKey(unknown), hotkeys::HotKeyError);
}

TEST_F(HotKeysX11, InAppScopeFiresOnlyWhileTheProgramHasFocus) {
  int presses = 0;
  hotkeys::Registration r = hotKey("inapp", kKeyZ, {hotkeys::Modifier::alt}, &presses);
  r.scope = hotkeys::Scope::inapp;
  hotkeys::registerHotKey(r);

  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(waitUntil([&] {
    window.activateWindow();
    return QApplication::focusWindow() != nullptr;
  }));
  xdotool({"key", "alt+z"});
  EXPECT_TRUE(waitUntil([&] { return presses == 1; }));

  OtherClient other;
  ASSERT_NO_FATAL_FAILURE(other.showFocusedWindow());
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWindow() == nullptr; }));
  xdotool({"key", "alt+z"});
  ASSERT_TRUE(other.waitForKey(kKeyZ));
  QCoreApplication::processEvents();
  EXPECT_EQ(presses, 1);
}

}  // namespace
