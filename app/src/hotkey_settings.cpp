/*
 * Holds the table of known keys and the app's default hot keys, and converts bindings between JSON
 * text, display text and registrations with the hotkeys backend. Stored JSON goes through
 * decodeHotKeys, which reads each action's binding on its own and puts the default in place of one
 * it cannot accept; encodeHotKeys writes the same shape back. A key is either physical, named by a
 * usage code, or logical, named by a Qt key value, and both kinds are resolved through indexes
 * over the one key table. Registering turns a physical key into an X11 keycode and a logical key
 * into a keysym, while the binding's identifier is what ties a later unregistration to it.
 */
#include "hotkey_settings.h"

#include "core/ordered_json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeyCombination>
#include <QStringList>
#include <QUuid>

#include <cmath>

namespace {

// Base added to the id of each key to make its usage code: 0x70000 + 0x04 is 0x70004, the A key.
constexpr std::uint32_t kPage = 0x70000;
// Set in the id of keypad keys, so that keys sharing a Qt key value stay apart: the digit 1 is
// 0x31, the keypad 1 is 0x20000031.
constexpr std::uint64_t kKeypad = Qt::KeypadModifier;

constexpr std::uint64_t qt(Qt::Key key) { return static_cast<std::uint64_t>(key); }
constexpr std::uint64_t pad(Qt::Key key) { return kKeypad | static_cast<std::uint64_t>(key); }

// Usage code, evdev keycode (Linux input code + 8), keysym, Qt key, label, keypad.
std::vector<KeyInfo> buildTable() {
  // Built in three parts: letters and digits by loop, since their usage codes run in sequence, and
  // then the keys that need a row each.
  std::vector<KeyInfo> t;
  const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                           "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // Linux input codes follow the rows of the keyboard and not the alphabet, so they are listed
  // letter by letter in the order of the labels above. The two arrays must stay in step.
  const std::uint32_t letterCodes[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  // The keysym is the lower-case letter and the Qt key the upper-case one. For i = 1 this gives
  // usage 0x70005, keycode 48 + 8 = 56, keysym 'b', Key_B and the label B.
  for (int i = 0; i < 26; ++i)
    t.push_back({kPage + 0x04 + std::uint32_t(i), letterCodes[i] + 8, std::uint32_t('a' + i),
                 qt(Qt::Key(Qt::Key_A + i)), letters[i], false});
  // Zero comes last, as on the keyboard's number row, where it follows 9.
  const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int i = 0; i < 10; ++i) {
    // The character serves both as keysym and as Qt key, which are equal to ASCII for digits. For
    // i = 9 it is '0', with usage 0x70027 and keycode 11 + 8 = 19.
    const std::uint32_t ch = i == 9 ? '0' : std::uint32_t('1' + i);
    t.push_back({kPage + 0x1E + std::uint32_t(i), std::uint32_t(2 + i) + 8, ch, qt(Qt::Key(ch)), digits[i], false});
  }
  // The last column marks the keypad keys and must agree with the use of pad() for the id, because
  // isUnsafeHotKey reads the flag while lookups by id use the value.
  const KeyInfo rest[] = {
      {kPage + 0x28, 28 + 8, 0xff0d, qt(Qt::Key_Return), "Enter", false},
      {kPage + 0x29, 1 + 8, 0xff1b, qt(Qt::Key_Escape), "Escape", false},
      {kPage + 0x2A, 14 + 8, 0xff08, qt(Qt::Key_Backspace), "Backspace", false},
      {kPage + 0x2B, 15 + 8, 0xff09, qt(Qt::Key_Tab), "Tab", false},
      {kPage + 0x2C, 57 + 8, 0x20, qt(Qt::Key_Space), "Space", false},
      {kPage + 0x2D, 12 + 8, 0x2d, qt(Qt::Key_Minus), "-", false},
      {kPage + 0x2E, 13 + 8, 0x3d, qt(Qt::Key_Equal), "=", false},
      {kPage + 0x2F, 26 + 8, 0x5b, qt(Qt::Key_BracketLeft), "[", false},
      {kPage + 0x30, 27 + 8, 0x5d, qt(Qt::Key_BracketRight), "]", false},
      {kPage + 0x31, 43 + 8, 0x5c, qt(Qt::Key_Backslash), "\\", false},
      {kPage + 0x33, 39 + 8, 0x3b, qt(Qt::Key_Semicolon), ";", false},
      {kPage + 0x34, 40 + 8, 0x27, qt(Qt::Key_Apostrophe), "'", false},
      {kPage + 0x35, 41 + 8, 0x60, qt(Qt::Key_QuoteLeft), "`", false},
      {kPage + 0x36, 51 + 8, 0x2c, qt(Qt::Key_Comma), ",", false},
      {kPage + 0x37, 52 + 8, 0x2e, qt(Qt::Key_Period), ".", false},
      {kPage + 0x38, 53 + 8, 0x2f, qt(Qt::Key_Slash), "/", false},
      {kPage + 0x39, 58 + 8, 0xffe5, qt(Qt::Key_CapsLock), "Caps Lock", false},
      {kPage + 0x3A, 59 + 8, 0xffbe, qt(Qt::Key_F1), "F1", false},
      {kPage + 0x3B, 60 + 8, 0xffbf, qt(Qt::Key_F2), "F2", false},
      {kPage + 0x3C, 61 + 8, 0xffc0, qt(Qt::Key_F3), "F3", false},
      {kPage + 0x3D, 62 + 8, 0xffc1, qt(Qt::Key_F4), "F4", false},
      {kPage + 0x3E, 63 + 8, 0xffc2, qt(Qt::Key_F5), "F5", false},
      {kPage + 0x3F, 64 + 8, 0xffc3, qt(Qt::Key_F6), "F6", false},
      {kPage + 0x40, 65 + 8, 0xffc4, qt(Qt::Key_F7), "F7", false},
      {kPage + 0x41, 66 + 8, 0xffc5, qt(Qt::Key_F8), "F8", false},
      {kPage + 0x42, 67 + 8, 0xffc6, qt(Qt::Key_F9), "F9", false},
      {kPage + 0x43, 68 + 8, 0xffc7, qt(Qt::Key_F10), "F10", false},
      {kPage + 0x44, 87 + 8, 0xffc8, qt(Qt::Key_F11), "F11", false},
      {kPage + 0x45, 88 + 8, 0xffc9, qt(Qt::Key_F12), "F12", false},
      {kPage + 0x46, 99 + 8, 0xff61, qt(Qt::Key_Print), "Print Screen", false},
      {kPage + 0x47, 70 + 8, 0xff14, qt(Qt::Key_ScrollLock), "Scroll Lock", false},
      {kPage + 0x48, 119 + 8, 0xff13, qt(Qt::Key_Pause), "Pause", false},
      {kPage + 0x49, 110 + 8, 0xff63, qt(Qt::Key_Insert), "Insert", false},
      {kPage + 0x4A, 102 + 8, 0xff50, qt(Qt::Key_Home), "Home", false},
      {kPage + 0x4B, 104 + 8, 0xff55, qt(Qt::Key_PageUp), "Page Up", false},
      {kPage + 0x4C, 111 + 8, 0xffff, qt(Qt::Key_Delete), "Delete", false},
      {kPage + 0x4D, 107 + 8, 0xff57, qt(Qt::Key_End), "End", false},
      {kPage + 0x4E, 109 + 8, 0xff56, qt(Qt::Key_PageDown), "Page Down", false},
      {kPage + 0x4F, 106 + 8, 0xff53, qt(Qt::Key_Right), "Arrow Right", false},
      {kPage + 0x50, 105 + 8, 0xff51, qt(Qt::Key_Left), "Arrow Left", false},
      {kPage + 0x51, 108 + 8, 0xff54, qt(Qt::Key_Down), "Arrow Down", false},
      {kPage + 0x52, 103 + 8, 0xff52, qt(Qt::Key_Up), "Arrow Up", false},
      {kPage + 0x53, 69 + 8, 0xff7f, qt(Qt::Key_NumLock), "Num Lock", false},
      {kPage + 0x54, 98 + 8, 0xffaf, pad(Qt::Key_Slash), "Numpad Divide", true},
      {kPage + 0x55, 55 + 8, 0xffaa, pad(Qt::Key_Asterisk), "Numpad Multiply", true},
      {kPage + 0x56, 74 + 8, 0xffad, pad(Qt::Key_Minus), "Numpad Subtract", true},
      {kPage + 0x57, 78 + 8, 0xffab, pad(Qt::Key_Plus), "Numpad Add", true},
      {kPage + 0x58, 96 + 8, 0xff8d, pad(Qt::Key_Enter), "Numpad Enter", true},
      {kPage + 0x59, 79 + 8, 0xffb1, pad(Qt::Key_1), "Numpad 1", true},
      {kPage + 0x5A, 80 + 8, 0xffb2, pad(Qt::Key_2), "Numpad 2", true},
      {kPage + 0x5B, 81 + 8, 0xffb3, pad(Qt::Key_3), "Numpad 3", true},
      {kPage + 0x5C, 75 + 8, 0xffb4, pad(Qt::Key_4), "Numpad 4", true},
      {kPage + 0x5D, 76 + 8, 0xffb5, pad(Qt::Key_5), "Numpad 5", true},
      {kPage + 0x5E, 77 + 8, 0xffb6, pad(Qt::Key_6), "Numpad 6", true},
      {kPage + 0x5F, 71 + 8, 0xffb7, pad(Qt::Key_7), "Numpad 7", true},
      {kPage + 0x60, 72 + 8, 0xffb8, pad(Qt::Key_8), "Numpad 8", true},
      {kPage + 0x61, 73 + 8, 0xffb9, pad(Qt::Key_9), "Numpad 9", true},
      {kPage + 0x62, 82 + 8, 0xffb0, pad(Qt::Key_0), "Numpad 0", true},
      {kPage + 0x63, 83 + 8, 0xffae, pad(Qt::Key_Period), "Numpad Decimal", true},
      {kPage + 0x64, 86 + 8, 0x3c, qt(Qt::Key_Less), "Intl Backslash", false},
      {kPage + 0x65, 127 + 8, 0xff67, qt(Qt::Key_Menu), "Context Menu", false},
      {kPage + 0x67, 117 + 8, 0xffbd, pad(Qt::Key_Equal), "Numpad Equal", true},
      {kPage + 0x68, 183 + 8, 0xffca, qt(Qt::Key_F13), "F13", false},
      {kPage + 0x69, 184 + 8, 0xffcb, qt(Qt::Key_F14), "F14", false},
      {kPage + 0x6A, 185 + 8, 0xffcc, qt(Qt::Key_F15), "F15", false},
      {kPage + 0x6B, 186 + 8, 0xffcd, qt(Qt::Key_F16), "F16", false},
      {kPage + 0x6C, 187 + 8, 0xffce, qt(Qt::Key_F17), "F17", false},
      {kPage + 0x6D, 188 + 8, 0xffcf, qt(Qt::Key_F18), "F18", false},
      {kPage + 0x6E, 189 + 8, 0xffd0, qt(Qt::Key_F19), "F19", false},
      {kPage + 0x6F, 190 + 8, 0xffd1, qt(Qt::Key_F20), "F20", false},
      {kPage + 0x70, 191 + 8, 0xffd2, qt(Qt::Key_F21), "F21", false},
      {kPage + 0x71, 192 + 8, 0xffd3, qt(Qt::Key_F22), "F22", false},
      {kPage + 0x72, 193 + 8, 0xffd4, qt(Qt::Key_F23), "F23", false},
      {kPage + 0x73, 194 + 8, 0xffd5, qt(Qt::Key_F24), "F24", false},
      {kPage + 0x85, 121 + 8, 0xffac, pad(Qt::Key_Comma), "Numpad Comma", true},
      {kPage + 0xB6, 179 + 8, 0x28, pad(Qt::Key_ParenLeft), "Numpad Paren Left", true},
      {kPage + 0xB7, 180 + 8, 0x29, pad(Qt::Key_ParenRight), "Numpad Paren Right", true},
      {kPage + 0xE0, 29 + 8, 0xffe3, qt(Qt::Key_Control), "Control Left", false},
      {kPage + 0xE1, 42 + 8, 0xffe1, qt(Qt::Key_Shift), "Shift Left", false},
      {kPage + 0xE2, 56 + 8, 0xffe9, qt(Qt::Key_Alt), "Alt Left", false},
      {kPage + 0xE3, 125 + 8, 0xffeb, qt(Qt::Key_Meta), "Meta Left", false},
      {kPage + 0xE4, 97 + 8, 0xffe4, qt(Qt::Key_Control), "Control Right", false},
      {kPage + 0xE5, 54 + 8, 0xffe2, qt(Qt::Key_Shift), "Shift Right", false},
      {kPage + 0xE6, 100 + 8, 0xffea, qt(Qt::Key_Alt), "Alt Right", false},
      {kPage + 0xE7, 126 + 8, 0xffec, qt(Qt::Key_Meta), "Meta Right", false},
  };
  t.insert(t.end(), std::begin(rest), std::end(rest));
  return t;
}

// Three ways into the key table. The values point at the table's own elements and own nothing.
struct Indexes {
  QHash<std::uint32_t, const KeyInfo*> byUsage;
  QHash<std::uint64_t, const KeyInfo*> byKeyId;
  QHash<std::uint32_t, const KeyInfo*> byKeycode;
};

// Built on first use. The pointers stay valid because keyTable() returns a static const vector
// that is never resized after it is built.
const Indexes& indexes() {
  static const Indexes idx = [] {
    Indexes i;
    for (const KeyInfo& k : keyTable()) {
      i.byUsage.insert(k.usageCode, &k);
      // Left and right modifier keys share one logical key: the left one names it.
      if (!i.byKeyId.contains(k.keyId)) i.byKeyId.insert(k.keyId, &k);
      // Left and right modifiers have keycodes of their own, so this index, like the one by usage
      // code, still tells them apart.
      i.byKeycode.insert(k.x11Keycode, &k);
    }
    return i;
  }();
  return idx;
}

// One action's fixed data: the name is its key in the stored JSON, and the usage code and
// modifiers form the hot key used when none is stored.
struct Default {
  AppAction action;
  const char* name;
  AppActionCategory category;
  std::uint32_t usage;
  QList<HotKeyModifier> modifiers;
  const char* label;
  const char* description;
};

constexpr const char* kMoveDescription = "Nudges the live-session HUD, even while it's click-through";

// Returns the row for an action by position, without comparing the row's action field. The rows
// must therefore stand in the order of the AppAction values, with one for each value; a new action
// needs its row at the matching place.
const Default& defaults(AppAction action) {
  using M = HotKeyModifier;
  // The usage ids count from A at 0x04, so 0x1D is Z and togglePill defaults to Alt+Z. The answer
  // and architect actions share the A key and differ only by Shift, so changing a default means
  // checking the modifiers of the other rows too. Renaming a row's name makes a binding stored
  // under the old name unreachable, and the action falls back to its default.
  static const Default table[] = {
      {AppAction::togglePill,
       "togglePill",
       AppActionCategory::general,
       kPage + 0x1D,
       {M::alt},
       "Toggle live-session bubble",
       "Shrinks or expands the Q&A view, even while another window has focus"},
      {AppAction::endSession,
       "endSession",
       AppActionCategory::general,
       kPage + 0x08,
       {M::alt, M::shift},
       "End session",
       "Ends the current session and returns to the session list"},
      {AppAction::answer,
       "answer",
       AppActionCategory::general,
       kPage + 0x04,
       {M::alt},
       "Answer",
       "Answers the question the interviewer just asked"},
      {AppAction::attachScreenshot,
       "attachScreenshot",
       AppActionCategory::general,
       kPage + 0x16,
       {M::alt},
       "Attach screenshot",
       "Captures the screen and attaches it to the panel"},
      {AppAction::requirements,
       "requirements",
       AppActionCategory::general,
       kPage + 0x14,
       {M::alt, M::shift},
       "Requirements",
       "Lists the functional and non-functional questions to put back to the interviewer (system design only)"},
      {AppAction::clarify,
       "clarify",
       AppActionCategory::general,
       kPage + 0x07,
       {M::alt, M::shift},
       "Clarify",
       "Goes a level deeper on interfaces, scale, failure or cost (system design only)"},
      {AppAction::architect,
       "architect",
       AppActionCategory::general,
       kPage + 0x04,
       {M::alt, M::shift},
       "Architect",
       "Speaks the architecture and draws the diagram to match (system design only)"},
      {AppAction::toggleDiagram,
       "toggleDiagram",
       AppActionCategory::general,
       kPage + 0x09,
       {M::alt, M::shift},
       "Show or hide the diagram",
       "Hides the diagram window, or brings the last one back"},
      {AppAction::moveWindowUp,
       "moveWindowUp",
       AppActionCategory::window,
       kPage + 0x52,
       {M::control},
       "Move the window position up",
       kMoveDescription},
      {AppAction::moveWindowDown,
       "moveWindowDown",
       AppActionCategory::window,
       kPage + 0x51,
       {M::control},
       "Move the window position down",
       kMoveDescription},
      {AppAction::moveWindowLeft,
       "moveWindowLeft",
       AppActionCategory::window,
       kPage + 0x50,
       {M::control},
       "Move the window position left",
       kMoveDescription},
      {AppAction::moveWindowRight,
       "moveWindowRight",
       AppActionCategory::window,
       kPage + 0x4F,
       {M::control},
       "Move the window position right",
       kMoveDescription},
  };
  return table[static_cast<int>(action)];
}

// Spellings used in the stored JSON. The position is the HotKeyModifier value, which modifierName
// and modifierFromName both cast to and from, so the order must match the enum.
const char* const kModifierNames[] = {"alt", "capsLock", "control", "fn", "meta", "shift"};

// Reads a whole, non-negative number from a JSON object, and gives none when the member is missing
// or of another type.
std::optional<std::uint64_t> integerMember(const QJsonObject& o, const char* name) {
  const QJsonValue v = o.value(QLatin1String(name));
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // JSON numbers arrive as doubles, which hold every integer exactly only up to 2^53, the limit
  // here. A fraction such as 4.5 is refused and not rounded.
  if (d < 0 || d > 9007199254740992.0 || std::floor(d) != d) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

// Reads one stored binding. It is all or nothing: a wrong type or an unknown name in any field
// that is read refuses the whole binding, and decodeHotKeys then uses the default. Fields that may
// be absent are filled in here.
std::optional<HotKey> readHotKey(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue keyValue = o.value(QLatin1String("key"));
  if (!keyValue.isObject()) return std::nullopt;
  const QJsonObject keyObject = keyValue.toObject();

  HotKey hk;
  // The logical id is tried first, and the usage code only when the id is missing or not in the
  // key table. When both are good, the id wins.
  if (auto id = integerMember(keyObject, "keyId"); id && keyByKeyId(*id)) {
    hk.key = KeyboardKey::logical(*id);
  } else if (auto usage = integerMember(keyObject, "usageCode");
             usage && *usage <= 0xffffffffu && keyByUsageCode(std::uint32_t(*usage))) {
    hk.key = KeyboardKey::physical(std::uint32_t(*usage));
  } else {
    return std::nullopt;
  }

  const QJsonValue mods = o.value(QLatin1String("modifiers"));
  // A missing or null list leaves the modifiers unset, while an empty array sets an empty list.
  // encodeHotKeys writes the two differently, so the distinction survives a round trip.
  if (mods.isArray()) {
    QList<HotKeyModifier> list;
    for (const QJsonValue& m : mods.toArray()) {
      if (!m.isString()) return std::nullopt;
      auto mod = modifierFromName(m.toString());
      if (!mod) return std::nullopt;
      list << *mod;
    }
    hk.modifiers = list;
  } else if (!mods.isUndefined() && !mods.isNull()) {
    return std::nullopt;
  }

  // Missing and null both mean system here, unlike the identifier below, where null is refused.
  const QJsonValue scope = o.value(QLatin1String("scope"));
  if (scope.isUndefined() || scope.isNull() || scope == QLatin1String("system"))
    hk.scope = HotKeyScope::system;
  else if (scope == QLatin1String("inapp"))
    hk.scope = HotKeyScope::inapp;
  else
    return std::nullopt;

  // A binding stored without an identifier gets a new one, since registration and unregistration
  // go by it.
  const QJsonValue id = o.value(QLatin1String("identifier"));
  if (id.isString())
    hk.identifier = id.toString();
  else if (id.isUndefined())
    hk.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  else
    return std::nullopt;

  // Keypad keys are refused even when stored, so such a binding is replaced by the action's
  // default.
  if (isUnsafeHotKey(hk.key)) return std::nullopt;
  return hk;
}

// Translates a binding into what the backend takes, without callbacks, which registerHotKey adds.
// A key missing from the table leaves both keycode and keysym unset, and registerHotKey tests for
// that.
hotkeys::Registration registrationFor(const HotKey& hk) {
  hotkeys::Registration r;
  r.identifier = hk.identifier;
  r.modifiers = hk.modifiers.value_or(QList<HotKeyModifier>{});
  r.scope = hk.scope;
  r.label = hotKeyText(hk);
  if (const KeyInfo* info = keyInfo(hk.key)) {
    // A physical key is bound by position and a logical one by symbol: the physical A key gives
    // keycode 38, the logical Key_A gives keysym 0x61. Only one of the two is filled in.
    if (hk.key.kind == KeyboardKey::Kind::physical)
      r.key.keycode = info->x11Keycode;
    else
      r.key.keysym = info->keysym;
  }
  return r;
}

}  // namespace

// The vector is built once and keeps its address for the process, which the pointers in indexes()
// and those returned by the lookups below rely on.
const std::vector<KeyInfo>& keyTable() {
  static const std::vector<KeyInfo> table = buildTable();
  return table;
}

// These lookups return null for a code not in the table. The pointers belong to the table and must
// not be deleted.
const KeyInfo* keyByUsageCode(std::uint32_t usageCode) { return indexes().byUsage.value(usageCode, nullptr); }
const KeyInfo* keyByKeyId(std::uint64_t keyId) { return indexes().byKeyId.value(keyId, nullptr); }
const KeyInfo* keyByX11Keycode(std::uint32_t keycode) { return indexes().byKeycode.value(keycode, nullptr); }

// Resolves either kind of key to its table row. A physical code too wide for 32 bits gives null
// and is not cut down to a code that might match another key.
const KeyInfo* keyInfo(const KeyboardKey& key) {
  if (key.kind == KeyboardKey::Kind::logical) return keyByKeyId(key.code);
  return key.code <= 0xffffffffu ? keyByUsageCode(std::uint32_t(key.code)) : nullptr;
}

// Gives an empty string for an unknown key, which hotKeyText turns into a question mark.
QString keyLabel(const KeyboardKey& key) {
  const KeyInfo* info = keyInfo(key);
  return info ? QString::fromLatin1(info->label) : QString();
}

QString modifierName(HotKeyModifier modifier) {
  return QString::fromLatin1(kModifierNames[static_cast<int>(modifier)]);
}

// An exact, case-sensitive comparison: "capsLock" is found and "CapsLock", the display spelling,
// is not.
std::optional<HotKeyModifier> modifierFromName(QStringView name) {
  for (int i = 0; i < 6; ++i)
    if (name == QLatin1String(kModifierNames[i])) return static_cast<HotKeyModifier>(i);
  return std::nullopt;
}

// True for the keys flagged as keypad in the table. An unknown key gives false, so a caller must
// check separately that the key exists, as readHotKey does before it gets here.
bool isUnsafeHotKey(const KeyboardKey& key) {
  const KeyInfo* info = keyInfo(key);
  return info && info->keypad;
}

QString AppActionMeta::name(AppAction action) { return QString::fromLatin1(defaults(action).name); }

// Searches the defaults table through kAppActions, so an action missing from that list would not
// be found by name.
std::optional<AppAction> AppActionMeta::fromName(QStringView name) {
  for (AppAction a : kAppActions)
    if (name == QLatin1String(defaults(a).name)) return a;
  return std::nullopt;
}

AppActionCategory AppActionMeta::category(AppAction action) { return defaults(action).category; }
QString AppActionMeta::label(AppAction action) { return QString::fromUtf8(defaults(action).label); }
QString AppActionMeta::description(AppAction action) { return QString::fromUtf8(defaults(action).description); }

// Each call makes a new identifier. To unregister a default hot key later, keep the HotKey that
// was registered, because a second call returns one that does not match it.
HotKey AppActionMeta::defaultHotKey(AppAction action) {
  const Default& d = defaults(action);
  HotKey hk;
  hk.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  hk.key = KeyboardKey::physical(d.usage);
  hk.modifiers = d.modifiers;
  hk.scope = HotKeyScope::system;
  return hk;
}

// Writes one object with a member per binding, in the order of the list. The answer action's
// default has usageCode 458756 (0x70004), the modifiers list ["alt"] and the scope "system". The
// field names and the choice between usageCode and keyId must match what readHotKey accepts.
QString encodeHotKeys(const HotKeyBindings& bindings) {
  answers::OrderedJsonWriter w(bindings.size() * 128);
  w.beginObject();
  for (const auto& [action, hk] : bindings) {
    w.beginObject(AppActionMeta::name(action));
    w.string(u"identifier", hk.identifier);
    w.beginObject(u"key");
    if (hk.key.kind == KeyboardKey::Kind::physical)
      w.integer(u"usageCode", qint64(hk.key.code));
    else
      w.integer(u"keyId", qint64(hk.key.code));
    w.endObject();
    if (hk.modifiers) {
      w.beginArray(u"modifiers");
      for (HotKeyModifier m : *hk.modifiers) w.element(modifierName(m));
      w.endArray();
    } else {
      // An explicit null records that the modifiers were unset, and readHotKey reads it back as
      // unset.
      w.null(u"modifiers");
    }
    w.string(u"scope", hk.scope == HotKeyScope::system ? u"system" : u"inapp");
    w.endObject();
  }
  w.endObject();
  return w.take();
}

// Always returns one binding for each entry of kAppActions, in that order. Text that is absent,
// not JSON or not an object leaves the stored object empty, so each action gets its default;
// members with names of no known action are dropped. Defaults get new identifiers on each decode,
// so two decodes of the same text may differ.
HotKeyBindings decodeHotKeys(const std::optional<QString>& json) {
  QJsonObject stored;
  if (json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8());
    if (doc.isObject()) stored = doc.object();
  }
  HotKeyBindings out;
  out.reserve(kAppActions.size());
  for (AppAction a : kAppActions) {
    // An absent member reads as undefined, which readHotKey refuses like a malformed one, so both
    // cases end in the default below.
    auto hk = readHotKey(stored.value(AppActionMeta::name(a)));
    out.emplace_back(a, hk ? *hk : AppActionMeta::defaultHotKey(a));
  }
  return out;
}

// Joins the modifiers in list order and then the key: alt and shift with usage 0x70008 give
// "Alt+Shift+E". Without modifiers only the key's label is left.
QString hotKeyText(const HotKey& hk) {
  // Display spellings, again indexed by the HotKeyModifier value, so a change to the enum must be
  // made here as well as in kModifierNames.
  static const char* const caps[] = {"Alt", "CapsLock", "Control", "Fn", "Meta", "Shift"};
  QStringList parts;
  for (HotKeyModifier m : hk.modifiers.value_or(QList<HotKeyModifier>{})) parts << QLatin1String(caps[int(m)]);
  const QString label = keyLabel(hk.key);
  parts << (label.isEmpty() ? QStringLiteral("?") : label);
  return parts.join(u'+');
}

// Throws HotKeyError for a key that is not in the table, before the backend is called, so nothing
// has been registered at that point.
void registerHotKey(const HotKey& hk, std::function<void()> onPressed, std::function<void()> onReleased) {
  hotkeys::Registration r = registrationFor(hk);
  if (!r.key.keycode && !r.key.keysym)
    throw hotkeys::HotKeyError(QStringLiteral("The hot key %1 names no known key.").arg(r.label).toStdString());
  r.onPressed = std::move(onPressed);
  r.onReleased = std::move(onReleased);
  hotkeys::registerHotKey(std::move(r));
}

// Only the identifier counts here, so a binding whose key or modifiers were changed after
// registration can still be unregistered as long as its identifier was kept.
void unregisterHotKey(const HotKey& hk) { hotkeys::unregisterHotKey(hk.identifier); }

void unregisterAllHotKeys() { hotkeys::unregisterAll(); }
