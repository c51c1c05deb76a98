// The route stack of the one window. Pages and overlays (dialogs, menus) are routes: child
// widgets of a Navigator that fills its parent. Pushing a route gives a task that completes with
// the route's result when it leaves the stack, however it leaves (popped with a result, popped
// without one, replaced, removed, or destroyed with its window).
#pragma once

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class Navigator;

namespace detail {
struct RouteCompletion {
  bool done = false;
  std::any result;
  std::coroutine_handle<> waiter;
  void complete(std::any r);
};
struct RouteAwaiter {
  std::shared_ptr<RouteCompletion> c;
  bool await_ready() const noexcept { return c->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { c->waiter = h; }
  std::any await_resume() { return std::move(c->result); }
};
}  // namespace detail

class Route : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { page, overlay };
  explicit Route(Kind kind, QWidget* content = nullptr);
  ~Route() override;

  Kind kind() const { return kind_; }
  Navigator* navigator() const { return navigator_; }
  bool isActive() const;   // on a navigator's stack
  bool isCurrent() const;  // the top of its stack
  // The content widget given at construction (may be none for routes that paint themselves).
  QWidget* content() const { return content_; }
  void setContent(QWidget* content);

  // Pops this route with a result, wherever it sits on the stack; no-op when it is not on one.
  void pop(std::any result = {});

  // The route that holds `widget`, or none.
  static Route* of(const QWidget* widget);

 protected:
  // Called once the route is on the stack and laid out.
  virtual void didPush() {}
  // Plays the route's exit and calls `done` when it has finished; the default ends at once.
  virtual void playExit(std::function<void()> done) { done(); }
  // Lays the content out over the route's area (the default fills it).
  virtual void layoutContent();
  void resizeEvent(QResizeEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  friend class Navigator;
  Kind kind_;
  QPointer<QWidget> content_;
  Navigator* navigator_ = nullptr;
  std::shared_ptr<detail::RouteCompletion> completion_ = std::make_shared<detail::RouteCompletion>();
  QPointer<QWidget> previousFocus_;
};

class Navigator : public QWidget {
  Q_OBJECT
 public:
  // A navigator filling `parent` (it follows the parent's size). While its stack is empty it is
  // hidden, so it never blocks the widgets under it.
  explicit Navigator(QWidget* parent);
  ~Navigator() override;

  // The nearest navigator at or above `context`; else the overlay navigator of the window's
  // content (the engine's host view, or the top-level window), created on first use.
  static Navigator* of(const QWidget* context);

  QCoro::Task<std::any> push(Route* route);
  template <typename T>
  QCoro::Task<std::optional<T>> pushFor(Route* route) {
    std::any r = co_await push(route);
    if (auto* v = std::any_cast<T>(&r)) co_return *v;
    co_return std::nullopt;
  }
  // Pops the top route with a result; false when the stack is empty.
  bool pop(std::any result = {});
  // Puts `route` in place of the top route, which completes with `resultForOld`.
  QCoro::Task<std::any> replace(Route* route, std::any resultForOld = {});
  // Removes routes from the top, each completing with no result, until `keep` holds for the top
  // route or the stack is empty.
  void removeUntil(const std::function<bool(const Route*)>& keep);
  // Pushes `route` after removing routes from the top until `keep` holds (replaces the stack
  // when `keep` never holds).
  QCoro::Task<std::any> pushAndRemoveUntil(Route* route, std::function<bool(const Route*)> keep);
  // Removes one route wherever it is, without its exit; it completes with `result`.
  void removeRoute(Route* route, std::any result = {});

  const std::vector<Route*>& routes() const { return stack_; }
  Route* top() const { return stack_.empty() ? nullptr : stack_.back(); }
  // Fires after every change of the stack.
  engine::ChangeNotifier& changes() { return changes_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Routes fill the navigator whenever it changes size (the window reshaped under a page).
  void resizeEvent(QResizeEvent* e) override;

 private:
  void insert(Route* route);
  // Takes `route` off the stack; `animate` plays its exit before it is deleted.
  void detach(Route* route, std::any result, bool animate);
  void restack();
  static detail::RouteAwaiter awaiter(Route* route) { return {route->completion_}; }
  friend class Route;

  std::vector<Route*> stack_;
  engine::ChangeNotifier changes_;
};
