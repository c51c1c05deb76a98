// The one lifetime guard for coroutines started by views and services. A coroutine takes a watch
// before its first suspension and checks it after every co_await, before it touches its owner:
//
//   QCoro::Task<void> Page::reload() {
//     auto alive = engine::watch(this);      // a QObject: false once it is destroyed
//     auto rows = co_await store_.read();
//     if (!alive) co_return;
//     ...
//   }
//
// An owner that is not a QObject keeps an `engine::Lifetime` member and hands out
// `lifetime_.watch()`; ending it early (`end()`, for a dispose that runs before the destructor)
// turns every watch false at once.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace engine {

class Watch {
 public:
  Watch() = default;
  bool alive() const {
    if (flag_ && !*flag_) return false;
    if (tracksObject_ && object_.isNull()) return false;
    return flag_ || tracksObject_;
  }
  explicit operator bool() const { return alive(); }

 private:
  friend class Lifetime;
  friend Watch watch(const QObject* object);
  std::shared_ptr<const bool> flag_;
  QPointer<const QObject> object_;
  bool tracksObject_ = false;
};

class Lifetime {
 public:
  Lifetime() : flag_(std::make_shared<bool>(true)) {}
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Watch watch() const {
    Watch w;
    w.flag_ = flag_;
    return w;
  }
  void end() { *flag_ = false; }
  bool alive() const { return *flag_; }

 private:
  std::shared_ptr<bool> flag_;
};

// A watch that turns false when `object` is destroyed (a null object is never alive).
inline Watch watch(const QObject* object) {
  Watch w;
  w.object_ = object;
  w.tracksObject_ = true;
  return w;
}

}  // namespace engine
