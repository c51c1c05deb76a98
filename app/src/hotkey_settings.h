// The twelve hot-key actions of a live session, their default keys, the stored JSON form of the
// user's bindings, and the one key table shared by the bindings, the key recorder and the grabs.
#pragma once

#include <hotkeys/hotkeys.h>

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

enum class AppAction {
  togglePill,
  endSession,
  answer,
  attachScreenshot,
  requirements,
  clarify,
  architect,
  toggleDiagram,
  moveWindowUp,
  moveWindowDown,
  moveWindowLeft,
  moveWindowRight,
};

enum class AppActionCategory { general, window };

inline constexpr std::array<AppAction, 12> kAppActions = {
    AppAction::togglePill,   AppAction::endSession,     AppAction::answer,         AppAction::attachScreenshot,
    AppAction::requirements, AppAction::clarify,        AppAction::architect,      AppAction::toggleDiagram,
    AppAction::moveWindowUp, AppAction::moveWindowDown, AppAction::moveWindowLeft, AppAction::moveWindowRight,
};

using HotKeyModifier = hotkeys::Modifier;
using HotKeyScope = hotkeys::Scope;

// A key as a hot key names it: its position (USB HID usage code, keyboard page 7 in the upper 16
// bits) or its logical identity (keyId: the Qt key, keypad keys carrying Qt::KeypadModifier).
struct KeyboardKey {
  enum class Kind { physical, logical };
  Kind kind = Kind::physical;
  std::uint64_t code = 0;

  static KeyboardKey physical(std::uint32_t usageCode) { return {Kind::physical, usageCode}; }
  static KeyboardKey logical(std::uint64_t keyId) { return {Kind::logical, keyId}; }
  bool operator==(const KeyboardKey&) const = default;
};

struct HotKey {
  QString identifier;
  KeyboardKey key;
  std::optional<QList<HotKeyModifier>> modifiers;  // none: stored as null
  HotKeyScope scope = HotKeyScope::system;
  bool operator==(const HotKey&) const = default;
};

using HotKeyBindings = std::vector<std::pair<AppAction, HotKey>>;

struct AppActionMeta {
  static QString name(AppAction action);
  static std::optional<AppAction> fromName(QStringView name);
  static AppActionCategory category(AppAction action);
  static QString label(AppAction action);
  static QString description(AppAction action);
  // A new hot key (new identifier) with the action's default key, modifiers and scope "system".
  static HotKey defaultHotKey(AppAction action);
};

// One row of the key table.
struct KeyInfo {
  std::uint32_t usageCode;   // USB HID usage, page 7
  std::uint32_t x11Keycode;  // evdev keycode of that position
  std::uint32_t keysym;      // X11 keysym of the key's unshifted logical meaning
  std::uint64_t keyId;       // Qt key (| Qt::KeypadModifier for keypad keys)
  const char* label;         // the logical key's label, e.g. "Arrow Up", "Numpad 5"
  bool keypad;
};

const std::vector<KeyInfo>& keyTable();
const KeyInfo* keyByUsageCode(std::uint32_t usageCode);
const KeyInfo* keyByKeyId(std::uint64_t keyId);
const KeyInfo* keyByX11Keycode(std::uint32_t keycode);
const KeyInfo* keyInfo(const KeyboardKey& key);
QString keyLabel(const KeyboardKey& key);

QString modifierName(HotKeyModifier modifier);
std::optional<HotKeyModifier> modifierFromName(QStringView name);

// Numeric-keypad keys share a code with a main-keyboard key and cannot be grabbed apart from it.
bool isUnsafeHotKey(const KeyboardKey& key);

QString encodeHotKeys(const HotKeyBindings& bindings);
// Never fails: every member that is missing or unreadable becomes the action's default.
HotKeyBindings decodeHotKeys(const std::optional<QString>& json);

// "Alt+Shift+E"-style text of a hot key.
QString hotKeyText(const HotKey& hotKey);

// Registration of a hot key with the global hot-key plug-in; throws hotkeys::HotKeyError.
void registerHotKey(const HotKey& hotKey, std::function<void()> onPressed, std::function<void()> onReleased = {});
void unregisterHotKey(const HotKey& hotKey);
void unregisterAllHotKeys();
