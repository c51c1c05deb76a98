// Awaiting one task from several places, since a task itself can be awaited only once.
#pragma once

#include <engine/task.h>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

// The outcome of one task, awaitable by any number of callers, before or after it completed.
template <typename T>
class SharedResult : public std::enable_shared_from_this<SharedResult<T>> {
 public:
  static std::shared_ptr<SharedResult> start(QCoro::Task<T> task) {
    auto self = std::make_shared<SharedResult>();
    spawn(run(self, std::move(task)), "shared result");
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

}  // namespace engine
