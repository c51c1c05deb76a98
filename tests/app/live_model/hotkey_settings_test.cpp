// Stored hot-key bindings: the golden JSON of the defaults, the per-action fallback of decoding,
// the keypad refusal and the shared key table.
#include "hotkey_settings.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyCombination>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

using M = HotKeyModifier;

// The logical id of a keypad key is the main key's code with the keypad modifier bit added, which
// is what tells it from the 5 in the number row.
const std::uint64_t kNumpad5Id = QKeyCombination(Qt::KeypadModifier, Qt::Key_5).toCombined();

// Real defaults carry random identifiers, so each gets a fixed one, "id-0" to "id-11" in the order
// of kAppActions, to make the encoded text comparable.
HotKeyBindings defaultsWithIds() {
  HotKeyBindings out;
  int i = 0;
  for (AppAction a : kAppActions) {
    HotKey hk = AppActionMeta::defaultHotKey(a);
    hk.identifier = QStringLiteral("id-%1").arg(i++);
    out.emplace_back(a, hk);
  }
  return out;
}

// The stored form, compared character by character: compact JSON, the actions in kAppActions
// order, the members in alphabetical order. Usage codes are in decimal here, so 458781 is 0x7001D,
// the Z key of the key table. Changing this text means changing what is read from settings already
// saved.
const char* const kGoldenDefaults =
    R"({"togglePill":{"identifier":"id-0","key":{"usageCode":458781},"modifiers":["alt"],"scope":"system"},)"
    R"("endSession":{"identifier":"id-1","key":{"usageCode":458760},"modifiers":["alt","shift"],"scope":"system"},)"
    R"("answer":{"identifier":"id-2","key":{"usageCode":458756},"modifiers":["alt"],"scope":"system"},)"
    R"("attachScreenshot":{"identifier":"id-3","key":{"usageCode":458774},"modifiers":["alt"],"scope":"system"},)"
    R"("requirements":{"identifier":"id-4","key":{"usageCode":458772},"modifiers":["alt","shift"],"scope":"system"},)"
    R"("clarify":{"identifier":"id-5","key":{"usageCode":458759},"modifiers":["alt","shift"],"scope":"system"},)"
    R"("architect":{"identifier":"id-6","key":{"usageCode":458756},"modifiers":["alt","shift"],"scope":"system"},)"
    R"("toggleDiagram":{"identifier":"id-7","key":{"usageCode":458761},"modifiers":["alt","shift"],"scope":"system"},)"
    R"("moveWindowUp":{"identifier":"id-8","key":{"usageCode":458834},"modifiers":["control"],"scope":"system"},)"
    R"("moveWindowDown":{"identifier":"id-9","key":{"usageCode":458833},"modifiers":["control"],"scope":"system"},)"
    R"("moveWindowLeft":{"identifier":"id-10","key":{"usageCode":458832},"modifiers":["control"],"scope":"system"},)"
    R"("moveWindowRight":{"identifier":"id-11","key":{"usageCode":458831},"modifiers":["control"],"scope":"system"}})";

TEST(HotKeyBindings, DefaultsEncodeToTheGoldenTextAndDecodeBackUnchanged) {
  const HotKeyBindings defaults = defaultsWithIds();
  EXPECT_EQ(encodeHotKeys(defaults), QString::fromUtf8(kGoldenDefaults));
  // Decoding must give back the identifiers too, not only the keys and modifiers.
  EXPECT_EQ(decodeHotKeys(QString::fromUtf8(kGoldenDefaults)), defaults);

  const QStringList texts = {"Alt+Z",
                             "Alt+Shift+E",
                             "Alt+A",
                             "Alt+S",
                             "Alt+Shift+Q",
                             "Alt+Shift+D",
                             "Alt+Shift+A",
                             "Alt+Shift+F",
                             "Control+Arrow Up",
                             "Control+Arrow Down",
                             "Control+Arrow Left",
                             "Control+Arrow Right"};
  // The texts are listed in action order. The first eight actions are general ones and the last
  // four move the window, which is why the category changes at index 8.
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(hotKeyText(defaults[i].second), texts[int(i)]);
    EXPECT_EQ(AppActionMeta::category(defaults[i].first),
              i < 8 ? AppActionCategory::general : AppActionCategory::window);
  }
}

TEST(HotKeyBindings, EachDefaultIsANewHotKeyWithARandomIdentifier) {
  const HotKey a = AppActionMeta::defaultHotKey(AppAction::answer);
  const HotKey b = AppActionMeta::defaultHotKey(AppAction::answer);
  EXPECT_NE(a.identifier, b.identifier);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.modifiers, b.modifiers);
  // A version 4 UUID in lower case and without braces: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(uuid4.match(a.identifier).hasMatch()) << a.identifier.toStdString();
}

// Every action bound to a non-default key, so that a fallback is visible.
HotKeyBindings storedBindings() {
  HotKeyBindings out;
  int i = 0;
  for (AppAction a : kAppActions) {
    // The twelve actions get usage codes 0x7003A to 0x70045 with control and meta in the in-app
    // scope. No default has such a key, such a pair of modifiers or that scope, so a stored
    // binding cannot be mistaken for a default.
    HotKey hk{QStringLiteral("stored-%1").arg(i), KeyboardKey::physical(0x7003A + i), QList<M>{M::control, M::meta},
              HotKeyScope::inapp};
    out.emplace_back(a, hk);
    ++i;
  }
  return out;
}

// The identifier cannot be compared, as each default gets a new random one. It must be present and
// must not start with "stored-", which shows that nothing of the rejected entry was kept.
bool isDefaultFor(AppAction a, const HotKey& hk) {
  const HotKey d = AppActionMeta::defaultHotKey(a);
  return hk.key == d.key && hk.modifiers == d.modifiers && hk.scope == HotKeyScope::system &&
         !hk.identifier.isEmpty() && !hk.identifier.startsWith("stored-");
}

TEST(HotKeyBindings, DecodeFallsBackPerActionAndNeverFails) {
  const QJsonObject base = QJsonDocument::fromJson(encodeHotKeys(storedBindings()).toUtf8()).object();
  // Builds the stored text with only the answer entry changed, so that the other eleven also show
  // whether one bad entry spoils its neighbours. The changed entry has to be inserted again
  // because value() returns a copy.
  auto withAnswer = [&](const std::function<void(QJsonObject&)>& change) {
    QJsonObject all = base;
    QJsonObject answer = all.value("answer").toObject();
    change(answer);
    all.insert("answer", answer);
    return QString::fromUtf8(QJsonDocument(all).toJson());
  };
  auto keyOf = [](QJsonObject& o, QJsonObject key) { o.insert("key", key); };

  // What a case expects: defaults everywhere, a default for answer alone, everything as stored, or
  // only the three listed actions as stored.
  enum Expect { allDefault, answerDefault, answerStored, onlyThree };
  struct Case {
    const char* name;
    std::optional<QString> json;
    Expect expect;
  };
  QJsonObject three;
  // The other nine actions are missing from this object, and a missing action must get its
  // default.
  for (const char* name : {"endSession", "clarify", "moveWindowLeft"}) three.insert(name, base.value(name));

  const Case cases[] = {
      {"no text", std::nullopt, allDefault},
      {"empty text", QString(), allDefault},
      {"array", QStringLiteral("[]"), allDefault},
      {"number", QStringLiteral("42"), allDefault},
      {"broken", QStringLiteral("{"), allDefault},
      {"keypad by usage code", withAnswer([&](QJsonObject& o) {
         // The key table knows this code, so the fallback comes from the keypad refusal and not
         // from an unknown key.
         keyOf(o, {{"usageCode", 0x7005D}});
       }),
       answerDefault},
      {"keypad by key id", withAnswer([&](QJsonObject& o) {
         // JSON numbers are doubles, and this id is small enough to be held exactly.
         keyOf(o, {{"keyId", double(kNumpad5Id)}});
       }),
       answerDefault},
      {"unknown modifier", withAnswer([](QJsonObject& o) {
         // One valid modifier beside an unknown one: the whole binding falls back, rather than
         // keeping alt alone, which would be a different hot key.
         o.insert("modifiers", QJsonArray{"alt", "hyper"});
       }),
       answerDefault},
      {"modifiers not a list", withAnswer([](QJsonObject& o) { o.insert("modifiers", "alt"); }), answerDefault},
      {"wrong scope", withAnswer([](QJsonObject& o) { o.insert("scope", "global"); }), answerDefault},
      {"unknown usage code", withAnswer([&](QJsonObject& o) {
         // isUnsafeHotKey accepts this code, so it is the lookup in the key table that turns it
         // down.
         keyOf(o, {{"usageCode", 0x7FFFF}});
       }),
       answerDefault},
      {"empty key", withAnswer([&](QJsonObject& o) { keyOf(o, {}); }), answerDefault},
      {"member not an object", withAnswer([](QJsonObject& o) { o = QJsonObject(); }), answerDefault},
      {"fractional code", withAnswer([&](QJsonObject& o) {
         // Cutting off the fraction would give 458756, the default key for answer. The stored
         // control and meta would still give that away, since the default has alt.
         keyOf(o, {{"usageCode", 458756.5}});
       }),
       answerDefault},
      {"only three actions", QString::fromUtf8(QJsonDocument(three).toJson()), onlyThree},
      {"untouched", withAnswer([](QJsonObject&) {}), answerStored},
  };

  const HotKeyBindings stored = storedBindings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HotKeyBindings got = decodeHotKeys(c.json);
    // Whatever the input, there is one binding per action. The loop below indexes up to 12, so a
    // shorter result has to stop the test.
    ASSERT_EQ(got.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
      const AppAction a = kAppActions[i];
      // The result follows the order of kAppActions and not the order of the members in the JSON.
      EXPECT_EQ(got[i].first, a);
      bool wantDefault = false;
      switch (c.expect) {
        case allDefault:
          wantDefault = true;
          break;
        case answerDefault:
          wantDefault = a == AppAction::answer;
          break;
        case answerStored:
          wantDefault = false;
          break;
        case onlyThree:
          // These are the same three names that were copied into the partial object above.
          wantDefault = a != AppAction::endSession && a != AppAction::clarify && a != AppAction::moveWindowLeft;
          break;
      }
      if (wantDefault)
        EXPECT_TRUE(isDefaultFor(a, got[i].second)) << AppActionMeta::name(a).toStdString();
      else
        EXPECT_EQ(got[i].second, stored[i].second) << AppActionMeta::name(a).toStdString();
    }
  }
}

TEST(HotKeyBindings, LenientMembersAreReadAsStored) {
  // Decodes a text that holds only the answer entry. Index 2 is the place of answer in
  // kAppActions, and results come in that order.
  auto answerOf = [](const char* member) {
    const QString json = QStringLiteral(R"({"answer":%1})").arg(QString::fromUtf8(member));
    return decodeHotKeys(json)[2].second;
  };
  const HotKey noScope = answerOf(R"({"identifier":"x","key":{"usageCode":458756},"modifiers":["meta"]})");
  // A missing scope is read as system, while a wrong one, as in the fallback test, rejects the
  // whole binding.
  EXPECT_EQ(noScope, (HotKey{"x", KeyboardKey::physical(0x70004), QList<M>{M::meta}, HotKeyScope::system}));

  // A known logical key wins over the usage code beside it; an unknown one leaves the usage code.
  const HotKey both = answerOf(R"({"identifier":"y","key":{"keyId":66,"usageCode":458781},"modifiers":[]})");
  // keyId 66 is Qt::Key_B and the usage code beside it is Z, so the result shows which of the two
  // was used.
  EXPECT_EQ(both.key, KeyboardKey::logical(Qt::Key_B));
  EXPECT_EQ(both.modifiers, QList<M>{});
  const HotKey unknownLogical = answerOf(R"({"identifier":"y","key":{"keyId":123456789,"usageCode":458781}})");
  EXPECT_EQ(unknownLogical.key, KeyboardKey::physical(0x7001D));

  const HotKey nullModifiers =
      answerOf(R"({"identifier":"z","key":{"usageCode":458756},"modifiers":null,"scope":null})");
  // Null modifiers stay apart from an empty list: null is read as no value and is written back as
  // null, not as [].
  EXPECT_EQ(nullModifiers.modifiers, std::nullopt);
  EXPECT_EQ(nullModifiers.scope, HotKeyScope::system);
  EXPECT_TRUE(encodeHotKeys({{AppAction::answer, nullModifiers}}).contains(R"("modifiers":null)"));

  const HotKey noIdentifier = answerOf(R"({"key":{"usageCode":458756},"modifiers":["alt"]})");
  // A binding without an identifier is kept and gets a new one: 32 hex digits and 4 hyphens make
  // 36 characters.
  EXPECT_EQ(noIdentifier.identifier.size(), 36);
  EXPECT_EQ(noIdentifier.key, KeyboardKey::physical(0x70004));
}

TEST(HotKeyBindings, EveryKeypadKeyIsRefusedInBothForms) {
  // Twenty usage codes of keypad keys. Each must be refused as a physical key and also through its
  // logical id, which is looked up in the key table.
  const std::uint32_t keypadUsages[] = {0x70058, 0x70062, 0x70059, 0x7005A, 0x7005B, 0x7005C, 0x7005D,
                                        0x7005E, 0x7005F, 0x70060, 0x70061, 0x70063, 0x70057, 0x70056,
                                        0x70055, 0x70054, 0x70067, 0x70085, 0x700B6, 0x700B7};
  QSet<std::uint64_t> keypadIds;
  for (std::uint32_t usage : keypadUsages) {
    EXPECT_TRUE(isUnsafeHotKey(KeyboardKey::physical(usage))) << std::hex << usage;
    const KeyInfo* info = keyByUsageCode(usage);
    // The key id is read through this pointer next, so a code missing from the table must stop the
    // test.
    ASSERT_NE(info, nullptr) << std::hex << usage;
    EXPECT_TRUE(isUnsafeHotKey(KeyboardKey::logical(info->keyId))) << info->label;
    keypadIds.insert(info->keyId);
  }
  // Twenty different ids from twenty codes, so no two keypad keys share a logical id.
  EXPECT_EQ(keypadIds.size(), 20);
  // Their main-keyboard twins, and keys the table does not know, are safe.
  for (auto key :
       {KeyboardKey::physical(0x70022), KeyboardKey::physical(0x70028), KeyboardKey::logical(Qt::Key_5),
        KeyboardKey::logical(Qt::Key_Enter), KeyboardKey::logical(Qt::Key_Return), KeyboardKey::logical(Qt::Key_Plus),
        KeyboardKey::physical(0x7FFFF), KeyboardKey::logical(0xdeadbeef)})
    EXPECT_FALSE(isUnsafeHotKey(key)) << key.code;
}

TEST(HotKeyBindings, KeyTableNamesEachPositionOnce) {
  QSet<std::uint32_t> usages, keycodes;
  // Taken by reference, because the lookup by keycode below must return the address of this very
  // entry.
  for (const KeyInfo& k : keyTable()) {
    EXPECT_FALSE(usages.contains(k.usageCode)) << k.label;
    EXPECT_FALSE(keycodes.contains(k.x11Keycode)) << k.label;
    usages.insert(k.usageCode);
    keycodes.insert(k.x11Keycode);
    EXPECT_EQ(keyByX11Keycode(k.x11Keycode), &k);
    // The upper 16 bits hold the USB HID usage page, and page 7 is the keyboard and keypad page:
    // 0x7001D shifted by 16 gives 7.
    EXPECT_EQ((k.usageCode >> 16), 7u) << k.label;
  }
  EXPECT_STREQ(keyByUsageCode(0x7001D)->label, "Z");
  EXPECT_EQ(keyByUsageCode(0x7001D)->x11Keycode, 52u);
  EXPECT_EQ(keyByUsageCode(0x70052)->x11Keycode, 111u);
  EXPECT_EQ(keyLabel(KeyboardKey::logical(Qt::Key_Up)), "Arrow Up");
  // Usage code 1 has no page part, so it cannot be in the table, and an unknown key gets an empty
  // label.
  EXPECT_EQ(keyLabel(KeyboardKey::physical(1)), "");
}

}  // namespace
