// Shared mutable state that views listen to. Listeners run synchronously on the UI thread in the
// order they were added; a listener may remove itself (or others) while being notified.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

class ChangeNotifier {
 public:
  using ListenerId = std::uint64_t;

  ChangeNotifier() = default;
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;
  virtual ~ChangeNotifier() = default;

  ListenerId addListener(std::function<void()> listener) {
    const ListenerId id = ++nextId_;
    listeners_.push_back({id, std::move(listener)});
    return id;
  }
  void removeListener(ListenerId id) {
    for (auto& l : listeners_)
      if (l.id == id) l.fn = nullptr;
    if (depth_ == 0) compact();
  }
  bool hasListeners() const {
    for (const auto& l : listeners_)
      if (l.fn) return true;
    return false;
  }

  void notifyListeners() {
    ++depth_;
    // Listeners added during notification are not called in this round.
    const std::size_t n = listeners_.size();
    for (std::size_t i = 0; i < n && i < listeners_.size(); ++i) {
      if (listeners_[i].fn) {
        auto fn = listeners_[i].fn;  // copy: the listener may remove itself
        fn();
      }
    }
    if (--depth_ == 0) compact();
  }

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> fn;
  };
  void compact() {
    std::erase_if(listeners_, [](const Entry& e) { return !e.fn; });
  }
  std::vector<Entry> listeners_;
  ListenerId nextId_ = 0;
  int depth_ = 0;
};

// A notifier that holds one value and notifies when it is set to a different one.
template <typename T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)) {}
  const T& value() const { return value_; }
  void setValue(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    notifyListeners();
  }

 private:
  T value_;
};

// Removes a listener when it goes out of scope, so a view's teardown cannot forget it.
class ListenerGuard {
 public:
  ListenerGuard() = default;
  ListenerGuard(ChangeNotifier& n, std::function<void()> fn) : n_(&n), id_(n.addListener(std::move(fn))) {}
  ListenerGuard(ListenerGuard&& o) noexcept : n_(std::exchange(o.n_, nullptr)), id_(o.id_) {}
  ListenerGuard& operator=(ListenerGuard&& o) noexcept {
    if (this != &o) {
      reset();
      n_ = std::exchange(o.n_, nullptr);
      id_ = o.id_;
    }
    return *this;
  }
  ~ListenerGuard() { reset(); }
  void reset() {
    if (n_) n_->removeListener(id_);
    n_ = nullptr;
  }

 private:
  ChangeNotifier* n_ = nullptr;
  ChangeNotifier::ListenerId id_ = 0;
};

}  // namespace engine
