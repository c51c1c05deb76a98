// The session's global hot keys against a registry whose registrations the test completes.
#include "hud_fixture.h"

#include "components/session/hud_hotkeys.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>

using namespace hud_test;

namespace {

// Grabs that complete when the test says so (or at once), and what is grabbed right now.
struct FakeRegistry {
  // The event is shared, so the copy that completeNext takes out of the list still signals the
  // registration suspended on it.
  struct Pending {
    HotKey key;
    std::shared_ptr<engine::OnceEvent> done = std::make_shared<engine::OnceEvent>();
  };
  bool completeAtOnce = true;
  int failAt = -1;                                   // 0-based call that throws
  QStringList calls;                                 // identifiers, in call order
  std::map<QString, std::function<void()>> grabbed;  // by identifier
  std::vector<Pending> pending;
  QStringList log;

  // A coroutine that takes the key and callback by value, so both live in its frame while it is
  // suspended. Only self is a plain pointer: the registry has to outlive every grab still waiting.
  static QCoro::Task<void> grab(FakeRegistry* self, HotKey key, std::function<void()> onPressed) {
    // Counted before the append, so n is the 0-based number of this call. The failing call is
    // recorded too: with failAt = 4, calls ends with five identifiers and grabbed with four.
    const int n = static_cast<int>(self->calls.size());
    self->calls << key.identifier;
    if (n == self->failAt) throw hotkeys::HotKeyError("Alt+S is grabbed by another client");
    if (!self->completeAtOnce) {
      self->pending.push_back({key});
      // The event is read from the list before suspending, because completeNext erases the entry
      // before it lets this coroutine go on.
      auto waiting = engine::waitFor(self->pending.back().done);
      co_await waiting;
    }
    // Reached only after the wait, so a registration still on its way counts in calls but not yet
    // in grabbed.
    self->grabbed[key.identifier] = std::move(onPressed);
  }
  HudHotKeys::Register registerFn() {
    return [this](const HotKey& key, std::function<void()> fn) { return grab(this, key, std::move(fn)); };
  }
  HudHotKeys::Unregister unregisterFn() {
    return [this](const HotKey& key) {
      // Logged even when the identifier is not grabbed, where the erase does nothing, so a
      // needless unregistration shows up in the log's size.
      log << "unregister " + key.identifier;
      grabbed.erase(key.identifier);
    };
  }
  // Finishes the oldest waiting registration, then spins the event loop so that the code awaiting
  // it can start the next one. The ASSERT leaves only this helper when nothing is pending; the
  // calling test goes on.
  void completeNext() {
    ASSERT_FALSE(pending.empty());
    // Copied and erased before the event is set: the resumed code may start another registration,
    // whose push_back can invalidate a reference into the vector.
    auto p = pending.front();
    pending.erase(pending.begin());
    p.done->set();
    spin(5);
  }
};

HotKeyBindings defaults() { return decodeHotKeys(std::nullopt); }

// Takes the first count bindings in order. A count of 5 gives the calls expected when the fifth
// one throws, since that call is recorded as well.
QStringList identifiers(const HotKeyBindings& b, int count = 12) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << b[i].second.identifier;
  return out;
}

struct KeysRig {
  FakeRegistry registry;
  QStringList log;
  // Declared last on purpose: make() hands out callbacks that use registry and log, so both must
  // exist before it runs. Destruction goes the other way, so the keys can still unregister with a
  // live registry.
  std::unique_ptr<HudHotKeys> keys = make();
  std::unique_ptr<HudHotKeys> make() {
    return std::make_unique<HudHotKeys>(
        registry.registerFn(), registry.unregisterFn(), [this] { log << "mask"; },
        [this](AppAction a) { log << "run " + AppActionMeta::name(a); });
  }
};

}  // namespace

TEST(HudHotKeysTest, RegistersInDeclarationOrderAndEveryPressMasksTheMenuKeyFirst) {
  KeysRig rig;
  const HotKeyBindings bindings = defaults();
  runTask(rig.keys->registerAll(bindings));
  EXPECT_EQ(rig.registry.calls, identifiers(bindings));
  ASSERT_EQ(rig.keys->keys().size(), 12u);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(AppActionMeta::name(kAppActions[i]).toStdString());
    rig.log.clear();
    // at() throws if the key was never grabbed, where operator[] would quietly insert an empty
    // function.
    rig.registry.grabbed.at(bindings[i].second.identifier)();
    EXPECT_EQ(rig.log, QStringList({"mask", "run " + AppActionMeta::name(kAppActions[i])}));
  }
}

TEST(HudHotKeysTest, EachRegistrationWaitsForTheOneBefore) {
  KeysRig rig;
  rig.registry.completeAtOnce = false;
  const HotKeyBindings bindings = defaults();
  engine::spawn(rig.keys->registerAll(bindings));
  spin(5);
  // The first grab is suspended, so the second must not have been asked for. Completing one moves
  // calls to 2, while keys() holds 1: a key is listed only once its registration is done.
  EXPECT_EQ(rig.registry.calls.size(), 1);
  rig.registry.completeNext();
  EXPECT_EQ(rig.registry.calls.size(), 2);
  EXPECT_EQ(rig.keys->keys().size(), 1u);
}

TEST(HudHotKeysTest, AFailureAtTheFifthKeyLeavesTheRestUnregistered) {
  KeysRig rig;
  // Calls 0 to 3 succeed and call 4 throws. The four keys already held stay held until close(),
  // which must release those and not the one that failed.
  rig.registry.failAt = 4;
  const HotKeyBindings bindings = defaults();
  runTask(rig.keys->registerAll(bindings));
  EXPECT_EQ(rig.registry.calls, identifiers(bindings, 5));
  EXPECT_EQ(rig.keys->keys().size(), 4u);
  rig.keys->close();
  EXPECT_TRUE(rig.registry.grabbed.empty());
  EXPECT_EQ(rig.registry.log.size(), 4);  // exactly the four that were grabbed
}

TEST(HudHotKeysTest, NoKeyStaysGrabbedWhenTheSessionEndsDuringARegistration) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    KeysRig rig;
    rig.registry.completeAtOnce = false;
    engine::spawn(rig.keys->registerAll(defaults()));
    spin(5);
    rig.registry.completeNext();
    rig.registry.completeNext();
    // Two completions leave two keys grabbed and the third registration suspended, which is the
    // state both endings start from.
    ASSERT_EQ(rig.registry.pending.size(), 1u);  // the third is on its way
    if (destroy)
      rig.keys.reset();
    else
      rig.keys->close();
    // The two finished keys are released by close() or the destructor itself, with no turn of the
    // event loop in between.
    EXPECT_EQ(rig.registry.grabbed.size(), 0u);
    // The third grab now succeeds after the end and puts its key into grabbed. The resumed
    // registration has to release it again, in the destroyed case without the HudHotKeys object,
    // and must not go on to a fourth.
    rig.registry.completeNext();
    EXPECT_TRUE(rig.registry.grabbed.empty()) << "the late registration was kept";
    EXPECT_EQ(rig.registry.calls.size(), 3);  // nothing registered after the end
    EXPECT_TRUE(rig.registry.pending.empty());
  }
}

TEST(HudHotKeysTest, AComboBoundTwiceIsGrabbedOnceForTheFirstAction) {
  KeysRig rig;
  HotKeyBindings bindings = defaults();
  // clarify stored on answer's Alt+A, once by position and once by logical key with the
  // modifiers in another order: both are the same combination.
  HotKey same = bindings[2].second;
  // A different identifier on the same combination: duplicates have to be found by key and
  // modifiers, and calls can tell which of the two bindings was used.
  same.identifier = "clarify-id";
  bindings[5].second = same;
  HotKey logical = bindings[3].second;  // attachScreenshot: Alt+S
  logical.identifier = "architect-id";
  // Looks up the physical key's usage code to get the matching logical key id, so the same key is
  // described in the other form. The result is dereferenced unchecked, so the default key must be
  // in the table.
  logical.key = KeyboardKey::logical(keyByUsageCode(static_cast<std::uint32_t>(bindings[3].second.key.code))->keyId);
  bindings[6].second = logical;
  runTask(rig.keys->registerAll(bindings));
  // Twelve bindings less the two duplicates, 5 (same as 2) and 6 (same as 3), leave ten grabs.
  EXPECT_EQ(rig.registry.calls.size(), 10);
  EXPECT_FALSE(rig.registry.calls.contains("clarify-id"));
  EXPECT_FALSE(rig.registry.calls.contains("architect-id"));
  EXPECT_EQ(rig.keys->keys().size(), 10u);
  // The keys after the duplicates are still registered.
  EXPECT_TRUE(rig.registry.grabbed.count(bindings[11].second.identifier));
  rig.registry.grabbed.at(bindings[2].second.identifier)();
  EXPECT_EQ(rig.log, QStringList({"mask", "run answer"}));
}

// ---- through the session ---------------------------------------------------------------------

TEST(HudHotKeysTest, TheSessionsKeysRunTheirActionsAfterTheMaskAndAreGoneAfterTeardown) {
  // Declared before the rig so that it outlives the session, whose callbacks hold references to
  // it.
  FakeRegistry registry;
  Rig rig(InterviewType::behavioral, true, [&](LivePageArgs&, HudSession::Deps& deps) {
    deps.registerHotKey = registry.registerFn();
    deps.unregisterHotKey = registry.unregisterFn();
    deps.native.maskMenuKey = [&] { registry.log << "mask"; };
  });
  rig.attach();
  ASSERT_TRUE(waitUntil([&] { return rig.session->hotKeys().size() == 12; }));
  const std::vector<HotKey> keys = rig.session->hotKeys();

  // answer with nothing said: the mask, then the answer's own notice.
  registry.log.clear();
  registry.grabbed.at(keys[2].identifier)();
  spin(10);
  EXPECT_EQ(registry.log, QStringList({"mask"}));
  EXPECT_EQ(rig.session->notice(), QString(kNoticeNothingNew));
  // A design action outside system design.
  registry.grabbed.at(keys[4].identifier)();
  spin(10);
  EXPECT_EQ(rig.session->notice(), QString(kNoticeDesignOnly));
  // Nothing drawn yet: the diagram key shows the round's notice.
  registry.grabbed.at(keys[7].identifier)();
  // No spin is needed here: this notice is set inside the key callback itself.
  EXPECT_EQ(rig.session->notice(), QString(kNoticeNothingDrawn));
  // A move key nudges the pill by 24 logical pixels.
  const QPointF before = rig.session->geometry().pillAnchor;
  registry.grabbed.at(keys[10].identifier)();
  EXPECT_EQ(rig.session->geometry().pillAnchor, before + QPointF(-24, 0));

  rig.session->dispose();
  // dispose() has to release the keys before it returns, as nothing spins the event loop between
  // the call and this check.
  EXPECT_TRUE(registry.grabbed.empty());
  EXPECT_TRUE(rig.session->hotKeys().empty());
}

TEST(HudHotKeysTest, ASessionTornDownWhileItsKeysRegisterKeepsNone) {
  FakeRegistry registry;
  registry.completeAtOnce = false;
  Rig rig(InterviewType::technical, true, [&](LivePageArgs&, HudSession::Deps& deps) {
    deps.registerHotKey = registry.registerFn();
    deps.unregisterHotKey = registry.unregisterFn();
  });
  rig.attach();
  ASSERT_TRUE(waitUntil([&] { return registry.pending.size() == 1; }));
  registry.completeNext();
  // The first key is grabbed and the second is waiting when the session is disposed. Completing
  // the second must leave nothing grabbed, and calls stays at 2 because no third is tried.
  ASSERT_EQ(registry.pending.size(), 1u);
  rig.session->dispose();
  registry.completeNext();
  EXPECT_TRUE(registry.grabbed.empty());
  EXPECT_EQ(registry.calls.size(), 2);
}

TEST(HudHotKeysTest, TheDiagramKeyClosesAndReopensTheSameDiagramAndTellsWhenNothingIsDrawn) {
  for (const InterviewType type : {InterviewType::systemDesign, InterviewType::technical}) {
    SCOPED_TRACE(type == InterviewType::systemDesign ? "system design" : "technical");
    Rig rig(type);
    rig.attach();
    rig.session->runAction(AppAction::toggleDiagram);
    // With nothing drawn the key opens no diagram; it shows a notice, and which one depends on the
    // round.
    EXPECT_EQ(rig.session->notice(),
              QString(type == InterviewType::systemDesign ? kNoticeArchitectFirst : kNoticeNothingDrawn));
    rig.session->diagram().showSource("graph TD; A-->B");
    ASSERT_TRUE(rig.session->diagram().isOpen());
    const DiagramLayoutPtr drawn = rig.session->diagram().layout();
    rig.session->runAction(AppAction::toggleDiagram);
    EXPECT_FALSE(rig.session->diagram().isOpen());
    EXPECT_TRUE(rig.session->diagram().dismissed());
    rig.session->runAction(AppAction::toggleDiagram);
    EXPECT_TRUE(rig.session->diagram().isOpen());
    // The layout kept from before closing is compared with the one after reopening: the key brings
    // back the existing drawing and does not lay it out again.
    EXPECT_EQ(rig.session->diagram().layout(), drawn);
  }
}
