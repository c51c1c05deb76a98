// A task with a time limit: past it the caller goes on and the task runs on, unheard.
#pragma once

#include <engine/task.h>

#include <QCoro/QCoroTask>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace engine {

class TimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  spawn(Runner::run(state, std::move(task)), "timed task");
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

}  // namespace engine
