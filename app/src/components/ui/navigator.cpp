/*
 * Keeps a stack of full-size child widgets and turns each one's departure into the result of an
 * awaitable task. Routes enter through insert(), which saves the focus, shows the route and
 * focuses it. They leave through detach(), which restores focus, completes the task and deletes
 * the widget, or through their own destructor. Both paths call restack(), which derives visibility
 * and z-order from the stack. A route's navigator_ is set only while it is on a stack, and the
 * other methods rely on that.
 */
#include "components/ui/navigator.h"

#include <engine/host_view.h>

#include <QApplication>
#include <QResizeEvent>

void detail::RouteCompletion::complete(std::any r) {
  // The first completion wins. A detached route completes again with an empty value when it is
  // destroyed, and that must not replace its real result.
  if (done) return;
  done = true;
  result = std::move(r);
  // With no waiter yet, the result stays stored and a later await returns at once.
  if (auto h = std::exchange(waiter, {})) {
    // Resumed from the loop, so the awaiting code never runs inside a pop or a removal.
    QMetaObject::invokeMethod(
        qApp, [h] { h.resume(); }, Qt::QueuedConnection);
  }
}

// --- Route --------------------------------------------------------------------------------------

Route::Route(Kind kind, QWidget* content) : kind_(kind) {
  setFocusPolicy(Qt::ClickFocus);
  if (content) setContent(content);
}

// Covers a route destroyed while still on a stack, which would otherwise keep a dangling pointer.
// After detach() navigator_ is null, so the stack is left alone.
Route::~Route() {
  if (navigator_) {
    auto& s = navigator_->stack_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    navigator_->restack();
  }
  completion_->complete({});
}

void Route::setContent(QWidget* content) {
  if (content_ == content) return;
  if (content_) content_->deleteLater();
  content_ = content;
  if (content) {
    content->setParent(this);
    content->show();
    layoutContent();
  }
}

bool Route::isActive() const {
  return navigator_ &&
         std::find(navigator_->stack_.begin(), navigator_->stack_.end(), this) != navigator_->stack_.end();
}

bool Route::isCurrent() const { return navigator_ && navigator_->top() == this; }

void Route::pop(std::any result) {
  if (isActive()) navigator_->detach(this, std::move(result), true);
}

Route* Route::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* r = qobject_cast<Route*>(const_cast<QWidget*>(w))) return r;
  return nullptr;
}

void Route::layoutContent() {
  if (content_) content_->setGeometry(rect());
}

void Route::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutContent();
}

bool Route::focusNextPrevChild(bool next) {
  // Focus moves among this route's controls only: the routes below are behind a barrier.
  QList<QWidget*> chain;
  // The focus chain is a ring through the whole window, so the walk ends when it comes back to
  // this route.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain << w;
  }
  if (chain.isEmpty()) return true;
  QWidget* current = QApplication::focusWidget();
  qsizetype i = chain.indexOf(current);
  if (i < 0) {
    // Focus inside a compound control: find the control that holds it.
    for (qsizetype k = 0; k < chain.size() && i < 0; ++k)
      if (current && chain[k]->isAncestorOf(current)) i = k;
  }
  qsizetype n = chain.size();
  // The added n keeps the remainder from going negative: with 3 controls, going back from index 0
  // gives (-1 + 3) % 3 = 2, the last one. Without a current control, Tab starts at the first and
  // Backtab at the last.
  qsizetype target = i < 0 ? (next ? 0 : n - 1) : ((i + (next ? 1 : -1)) % n + n) % n;
  chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// --- Navigator ----------------------------------------------------------------------------------

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Navigator"));
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  hide();
}

// The back pointers are cleared here because QWidget deletes the children after stack_ is gone,
// and ~Route would otherwise erase from it.
Navigator::~Navigator() {
  // Routes are children: they complete as they are destroyed.
  for (Route* r : stack_) r->navigator_ = nullptr;
  stack_.clear();
}

Navigator* Navigator::of(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* n = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return n;
    // A route's own navigator is its parent; routes of a nested navigator stay inside it.
  }
  if (!context) return nullptr;
  // Overlays belong to the window's content: the engine's host view when there is one.
  QWidget* host = nullptr;
  for (const QWidget* w = context; w && !host; w = w->parentWidget())
    if (auto* view = qobject_cast<engine::HostView*>(const_cast<QWidget*>(w))) host = view;
  if (!host) host = const_cast<QWidget*>(context)->window();
  // Reuses the host's navigator, so overlays opened from different controls share one stack.
  for (QObject* child : host->children())
    if (auto* n = qobject_cast<Navigator*>(child)) return n;
  return new Navigator(host);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void Navigator::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  for (Route* r : stack_) r->setGeometry(rect());
}

void Navigator::insert(Route* route) {
  route->navigator_ = this;
  // Must be read before setFocus() below moves the focus into the new route.
  route->previousFocus_ = QApplication::focusWidget();
  route->setParent(this);
  route->setGeometry(rect());
  stack_.push_back(route);
  restack();
  route->show();
  route->raise();
  route->setFocus(Qt::OtherFocusReason);
  route->didPush();
  changes_.notifyListeners();
}

QCoro::Task<std::any> Navigator::push(Route* route) {
  insert(route);
  co_return co_await awaiter(route);
}

bool Navigator::pop(std::any result) {
  if (stack_.empty()) return false;
  detach(stack_.back(), std::move(result), true);
  return true;
}

// The new route goes in before the old one leaves, so the old one is no longer the top and
// detach() does not move the focus.
QCoro::Task<std::any> Navigator::replace(Route* route, std::any resultForOld) {
  Route* old = top();
  insert(route);
  if (old) detach(old, std::move(resultForOld), false);
  co_return co_await awaiter(route);
}

void Navigator::removeUntil(const std::function<bool(const Route*)>& keep) {
  while (!stack_.empty() && !keep(stack_.back())) detach(stack_.back(), {}, false);
}

// The routes to remove are collected before the insert, so `keep` is not asked about the new one.
// With A, B, C on the stack and `keep` true for A, pushing D marks C and B and leaves A, D.
QCoro::Task<std::any> Navigator::pushAndRemoveUntil(Route* route, std::function<bool(const Route*)> keep) {
  std::vector<Route*> doomed;
  for (auto it = stack_.rbegin(); it != stack_.rend() && !keep(*it); ++it) doomed.push_back(*it);
  insert(route);
  for (Route* r : doomed) detach(r, {}, false);
  co_return co_await awaiter(route);
}

void Navigator::removeRoute(Route* route, std::any result) {
  if (route && route->navigator_ == this) detach(route, std::move(result), false);
}

void Navigator::detach(Route* route, std::any result, bool animate) {
  auto it = std::find(stack_.begin(), stack_.end(), route);
  if (it == stack_.end()) return;
  const bool wasTop = route == top();
  stack_.erase(it);
  // From here isActive() is false, so a second pop() during the exit does nothing.
  route->navigator_ = nullptr;
  // The leaving route no longer takes input while its exit plays.
  route->setAttribute(Qt::WA_TransparentForMouseEvents);
  route->clearFocus();
  QPointer<QWidget> refocus = route->previousFocus_;
  const bool playsExit = animate && isVisible();
  // Hidden before the restack, so a navigator left empty hides and stops taking the clicks.
  if (!playsExit) route->hide();
  restack();
  if (wasTop && refocus && refocus->isVisible())
    refocus->setFocus(Qt::OtherFocusReason);
  else if (wasTop && top())
    top()->setFocus(Qt::OtherFocusReason);
  // Completes before the exit plays, so the awaiting code does not wait for the animation.
  route->completion_->complete(std::move(result));
  // An exit may end after the route or the navigator has been destroyed, so the callback checks
  // both.
  QPointer<Route> guard(route);
  QPointer<Navigator> self(this);
  if (playsExit) {
    route->playExit([guard, self] {
      if (guard) {
        guard->hide();
        guard->deleteLater();
      }
      if (self) self->restack();
    });
  } else {
    route->deleteLater();
  }
  changes_.notifyListeners();
}

// With page, overlay, page, overlay on the stack, topPage is 2 and the first two are hidden. With
// overlays only it stays -1 and all show. Raising from the bottom up makes the z-order match the
// stack.
void Navigator::restack() {
  // Pages under the topmost page stay alive but hidden; everything from it upwards shows.
  qsizetype topPage = -1;
  for (qsizetype i = qsizetype(stack_.size()) - 1; i >= 0; --i)
    if (stack_[i]->kind() == Route::Kind::page) {
      topPage = i;
      break;
    }
  for (qsizetype i = 0; i < qsizetype(stack_.size()); ++i) {
    stack_[i]->setVisible(i >= topPage);
    stack_[i]->raise();
  }
  if (stack_.empty()) {
    // Leaving routes may still be playing their exit above an empty stack.
    bool exiting = false;
    for (QObject* c : children())
      if (auto* r = qobject_cast<Route*>(c); r && r->isVisible()) exiting = true;
    if (!exiting) hide();
  } else {
    show();
    raise();
  }
}
