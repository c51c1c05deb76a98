// A one-time event that any number of coroutines can wait for (a task can be awaited only once):
// the one save of a session, the window setup, the cloud sync. Shared by pointer, so a waiter
// keeps it alive.
#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class OnceEvent {
 public:
  bool isSet() const { return set_; }
  std::exception_ptr error() const { return error_; }

  void set(std::exception_ptr error = nullptr) {
    if (set_) return;
    set_ = true;
    error_ = error;
    auto callbacks = std::move(callbacks_);
    for (auto& fn : callbacks) fn();
  }
  // fn runs once the event is set (at once when it already is).
  void then(std::function<void()> fn) {
    if (set_) {
      fn();
      return;
    }
    callbacks_.push_back(std::move(fn));
  }

  struct Awaiter {
    std::shared_ptr<OnceEvent> e;
    bool await_ready() const noexcept { return e->set_; }
    void await_suspend(std::coroutine_handle<> h) {
      e->then([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };

 private:
  bool set_ = false;
  std::exception_ptr error_;
  std::vector<std::function<void()>> callbacks_;
};

inline OnceEvent::Awaiter waitFor(std::shared_ptr<OnceEvent> e) { return {std::move(e)}; }

// Waits for the event at most ms on the scheduler's timers (its startTimer(ms, fn)); true when it
// was set in time.
template <typename Scheduler>
QCoro::Task<bool> waitFor(std::shared_ptr<OnceEvent> e, int ms, Scheduler& scheduler) {
  if (e->isSet()) co_return true;
  auto race = std::make_shared<OnceEvent>();
  // The timer is left to fire: the scheduler may be gone by the time this resumes.
  scheduler.startTimer(ms, [race] { race->set(); });
  e->then([race] { race->set(); });
  auto raced = waitFor(race);
  co_await raced;
  co_return e->isSet();
}

}  // namespace engine
