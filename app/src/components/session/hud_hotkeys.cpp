/*
 * Registers the session's hot keys one at a time and releases them on close. registerAll() waits
 * for each grab, so the object may be closed or destroyed in between; it checks for that before
 * each key and after each successful grab. Keys that were grabbed are recorded in two lists, one
 * to detect duplicates and one to release from.
 */
#include "components/session/hud_hotkeys.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QDebug>

#include <algorithm>

namespace {

// Absent modifiers count as none, and order and repeats do not matter: Shift, Ctrl, Shift compares
// equal to Ctrl, Shift.
QList<HotKeyModifier> sortedModifiers(const HotKey& k) {
  QList<HotKeyModifier> m = k.modifiers.value_or(QList<HotKeyModifier>{});
  std::sort(m.begin(), m.end());
  m.erase(std::unique(m.begin(), m.end()), m.end());
  return m;
}

}  // namespace

bool sameCombination(const HotKey& a, const HotKey& b) {
  const KeyInfo* ka = keyInfo(a.key);
  const KeyInfo* kb = keyInfo(b.key);
  // A physical and a logical key may name the same position; compare through the key table.
  const bool sameKey = ka && kb ? ka == kb : a.key == b.key;
  return sameKey && sortedModifiers(a) == sortedModifiers(b);
}

HudHotKeys::HudHotKeys(Register registerKey, Unregister unregisterKey, std::function<void()> maskMenuKey,
                       std::function<void(AppAction)> run)
    : register_(std::move(registerKey)),
      unregister_(std::move(unregisterKey)),
      mask_(std::move(maskMenuKey)),
      run_(std::move(run)) {}

HudHotKeys::~HudHotKeys() { close(); }

QCoro::Task<void> HudHotKeys::registerAll(HotKeyBindings bindings) {
  auto alive = lifetime_.watch();
  // Copies: a registration that completes after this object is gone must still be released.
  Register registerKey = register_;
  Unregister unregisterKey = unregister_;
  if (!registerKey) co_return;
  for (const auto& binding : bindings) {
    const AppAction action = binding.first;
    const HotKey& key = binding.second;
    // The lifetime is tested first, because closed_ is a member and may not be read once the
    // object is gone.
    if (!alive || closed_) co_return;
    const auto taken = std::find_if(registered_.begin(), registered_.end(),
                                    [&](const auto& r) { return sameCombination(r.second, key); });
    if (taken != registered_.end()) {
      qDebug().noquote() << QStringLiteral("Hot key %1 of %2 is already the key of %3; %2 has no hot key this session.")
                                .arg(hotKeyText(key), AppActionMeta::name(action), AppActionMeta::name(taken->first));
      continue;
    }
    const AppAction a = action;
    // The callback carries its own copies of mask and run and does nothing once the lifetime has
    // ended, so a late press does not reach into a destroyed object.
    auto onPressed = [mask = mask_, run = run_, a, alive] {
      if (!alive) return;
      if (mask) mask();
      if (run) run(a);
    };
    bool failed = false;
    try {
      auto registering = registerKey(key, std::move(onPressed));
      co_await std::move(registering);
    } catch (...) {
      failed = true;
      engine::logFailure("Hot key registration failed: ", std::current_exception());
    }
    // Leaves without touching a member, since the object may have gone during the failed wait.
    if (failed) co_return;
    // The grab succeeded but close() has already run and cannot know this key, so it is released
    // here through the local copy.
    if (!alive || closed_) {
      if (unregisterKey) unregisterKey(key);
      co_return;
    }
    registered_.emplace_back(a, key);
    keys_.push_back(key);
  }
}

void HudHotKeys::close() {
  if (closed_) return;
  // Set before the keys are released, so a second call returns at once and a registration still
  // waiting sees it when it resumes.
  closed_ = true;
  if (unregister_)
    for (const HotKey& key : keys_) unregister_(key);
  keys_.clear();
  registered_.clear();
}
