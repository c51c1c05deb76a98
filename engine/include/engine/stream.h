// Live data: a single-listener stream. Items are buffered until someone listens; an error ends the
// stream; cancelling the subscription tells the source (its onCancel runs once) and drops the rest.
// Everything happens on the thread that owns the stream (the UI loop); sources on other threads
// post to that loop first.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace engine {

class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T>
struct StreamState {
  struct Done {};
  using Event = std::variant<T, std::exception_ptr, Done>;

  std::deque<Event> buffer;
  std::function<void(T)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
  std::function<void()> onCancel;  // set by the source
  bool listened = false;
  bool ended = false;      // the source sent error or done
  bool cancelled = false;  // the listener cancelled
  bool finished = false;   // the terminal event was delivered
  bool flushScheduled = false;
  // A pull-style waiter (next()).
  std::coroutine_handle<> waiter;
  std::optional<Event> waiterEvent;

  void push(Event e) {
    if (ended || cancelled) return;
    if (!std::holds_alternative<T>(e)) ended = true;
    buffer.push_back(std::move(e));
    if (listened) deliver();
  }

  void deliver() {
    while (!buffer.empty() && !cancelled && !finished) {
      Event e = std::move(buffer.front());
      buffer.pop_front();
      if (waiter) {
        waiterEvent = std::move(e);
        auto h = std::exchange(waiter, {});
        if (!std::holds_alternative<T>(*waiterEvent)) finished = true;
        listened = false;  // pull mode: stop until the next next()
        h.resume();
        return;
      }
      if (auto* item = std::get_if<T>(&e)) {
        if (onData) onData(std::move(*item));
      } else if (auto* err = std::get_if<std::exception_ptr>(&e)) {
        finished = true;
        if (onError) onError(*err);
      } else {
        finished = true;
        if (onDone) onDone();
      }
    }
  }

  void cancel() {
    if (cancelled) return;
    cancelled = true;
    buffer.clear();
    onData = nullptr;
    onError = nullptr;
    onDone = nullptr;
    if (!ended)
      if (auto c = std::exchange(onCancel, nullptr)) c();
    onCancel = nullptr;
  }
};

}  // namespace detail

// Cancels its stream when cancel() is called or when it is destroyed (unless detach()ed).
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  ~Subscription() { cancel(); }
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  void detach() { cancel_ = nullptr; }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <typename T>
class StreamController;

template <typename T>
class Stream {
 public:
  Stream() = default;

  bool valid() const { return static_cast<bool>(s_); }

  // Starts delivery. Buffered items arrive from the event loop, never inside listen() itself.
  Subscription listen(std::function<void(T)> onData, std::function<void(std::exception_ptr)> onError = {},
                      std::function<void()> onDone = {}) {
    if (!s_) throw StreamError("Stream has no source.");
    if (s_->listened || s_->onData) throw StreamError("Stream has already been listened to.");
    s_->onData = std::move(onData);
    s_->onError = std::move(onError);
    s_->onDone = std::move(onDone);
    scheduleFlush(s_);
    std::weak_ptr<detail::StreamState<T>> weak = s_;
    return Subscription([weak] {
      if (auto s = weak.lock()) s->cancel();
    });
  }

  // Pull one event: an item, std::nullopt at the end, or the stream's error rethrown.
  struct NextAwaiter {
    std::shared_ptr<detail::StreamState<T>> s;
    bool await_ready() {
      if (s->finished) return true;
      if (!s->buffer.empty()) {
        s->waiterEvent = std::move(s->buffer.front());
        s->buffer.pop_front();
        if (!std::holds_alternative<T>(*s->waiterEvent)) s->finished = true;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> h) {
      s->waiter = h;
      s->listened = true;
    }
    std::optional<T> await_resume() {
      if (!s->waiterEvent) return std::nullopt;
      auto e = std::move(*s->waiterEvent);
      s->waiterEvent.reset();
      if (auto* item = std::get_if<T>(&e)) return std::move(*item);
      if (auto* err = std::get_if<std::exception_ptr>(&e)) std::rethrow_exception(*err);
      return std::nullopt;
    }
  };
  NextAwaiter next() {
    if (!s_) throw StreamError("Stream has no source.");
    return NextAwaiter{s_};
  }

  // Cancels without listening (tells the source).
  void cancel() {
    if (s_) s_->cancel();
  }

 private:
  friend class StreamController<T>;
  explicit Stream(std::shared_ptr<detail::StreamState<T>> s) : s_(std::move(s)) {}

  static void scheduleFlush(const std::shared_ptr<detail::StreamState<T>>& s) {
    if (s->flushScheduled) return;
    s->flushScheduled = true;
    // Holds the state: a source may end and let go of it before this runs, and what it buffered
    // must still reach the listener.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [st = s] {
          st->flushScheduled = false;
          st->listened = true;
          st->deliver();
        },
        Qt::QueuedConnection);
  }

  std::shared_ptr<detail::StreamState<T>> s_;
};

// The source side of a stream. Copyable; all copies feed the same stream.
template <typename T>
class StreamController {
 public:
  StreamController() : s_(std::make_shared<detail::StreamState<T>>()) {}

  Stream<T> stream() const { return Stream<T>(s_); }

  void add(T item) { s_->push(std::move(item)); }
  void addError(std::exception_ptr e) { s_->push(std::move(e)); }
  template <typename E>
  void addError(E e) {
    s_->push(std::make_exception_ptr(std::move(e)));
  }
  void close() { s_->push(typename detail::StreamState<T>::Done{}); }

  // Runs once when the listener cancels before the stream ended.
  void setOnCancel(std::function<void()> fn) { s_->onCancel = std::move(fn); }
  bool isCancelled() const { return s_->cancelled; }
  bool isClosed() const { return s_->ended; }

 private:
  std::shared_ptr<detail::StreamState<T>> s_;
};

}  // namespace engine
