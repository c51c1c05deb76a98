// Two waits the history pages need: a result several callers can await (a pending review lookup),
// and a task with a time limit.
#pragma once

#include <engine/task.h>

#include <QCoro/QCoroTask>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The outcome of one task, awaitable by any number of callers, before or after it completed.
template <typename T>
class SharedResult : public std::enable_shared_from_this<SharedResult<T>> {
 public:
  static std::shared_ptr<SharedResult> start(QCoro::Task<T> task) {
    auto self = std::make_shared<SharedResult>();
    engine::spawn(run(self, std::move(task)), "shared result");
    return self;
  }
  bool done() const { return value_.has_value(); }
  const std::optional<T>& value() const { return value_; }

  struct Awaiter {
    std::shared_ptr<SharedResult> s;
    bool await_ready() const noexcept { return s->done(); }
    void await_suspend(std::coroutine_handle<> h) { s->waiters_.push_back(h); }
    T await_resume() const { return *s->value_; }
  };
  Awaiter wait() { return Awaiter{this->shared_from_this()}; }

 private:
  static QCoro::Task<void> run(std::shared_ptr<SharedResult> self, QCoro::Task<T> task) {
    T v = co_await std::move(task);
    self->value_ = std::move(v);
    auto waiters = std::move(self->waiters_);
    for (auto h : waiters) h.resume();
  }
  std::optional<T> value_;
  std::vector<std::coroutine_handle<>> waiters_;
};

// Awaits `task` for at most `ms`; past that throws TimeoutError (the task runs on, unheard).
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, int ms) {
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    void wake() {
      if (auto h = std::exchange(waiter, {})) h.resume();
    }
  };
  auto state = std::make_shared<State>();
  struct Runner {
    static QCoro::Task<void> run(std::shared_ptr<State> s, QCoro::Task<T> t) {
      try {
        T v = co_await std::move(t);
        s->value = std::move(v);
      } catch (...) {
        s->error = std::current_exception();
      }
      s->finished = true;
      if (!s->timedOut) s->wake();
    }
  };
  engine::spawn(Runner::run(state, std::move(task)), "timed task");
  if (!state->finished) {
    QTimer::singleShot(ms, [state] {
      if (state->finished) return;
      state->timedOut = true;
      state->wake();
    });
    struct Wait {
      std::shared_ptr<State> s;
      bool await_ready() const noexcept { return s->finished; }
      void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
      void await_resume() const noexcept {}
    };
    Wait wait{state};
    co_await wait;
  }
  if (!state->finished) throw TimeoutError("The read timed out.");
  if (state->error) std::rethrow_exception(state->error);
  co_return std::move(*state->value);
}
