// The session's global hot keys: registered one after another in the actions' order, each press
// masking the menu key before it runs its action, and none left grabbed once the session is gone
// (a registration that completes after close() is released at once).
#pragma once

#include "hotkey_settings.h"

#include <engine/lifetime.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class HudHotKeys {
 public:
  // Completes once the key is grabbed; throws (hotkeys::HotKeyError) when it cannot be.
  using Register = std::function<QCoro::Task<void>(const HotKey&, std::function<void()>)>;
  using Unregister = std::function<void(const HotKey&)>;

  HudHotKeys(Register registerKey, Unregister unregisterKey, std::function<void()> maskMenuKey,
             std::function<void(AppAction)> run);
  ~HudHotKeys();
  HudHotKeys(const HudHotKeys&) = delete;
  HudHotKeys& operator=(const HudHotKeys&) = delete;

  // Registers the bindings in order. The first failure stops the loop (the rest stay unregistered);
  // a binding on the combination of an earlier one is skipped with a debug line.
  QCoro::Task<void> registerAll(HotKeyBindings bindings);
  // Releases every registered key in registration order; later completions release themselves.
  void close();
  bool closed() const { return closed_; }
  // The keys registered, in registration order.
  const std::vector<HotKey>& keys() const { return keys_; }

 private:
  Register register_;
  Unregister unregister_;
  std::function<void()> mask_;
  std::function<void(AppAction)> run_;
  std::vector<std::pair<AppAction, HotKey>> registered_;
  std::vector<HotKey> keys_;
  bool closed_ = false;
  engine::Lifetime lifetime_;
};

// Whether two hot keys grab the same combination (same key position, same modifiers in any order).
bool sameCombination(const HotKey& a, const HotKey& b);
