#include "startup_background.h"

#include "auth_state.h"
#include "fonts_icons.h"
#include "memory_release.h"
#include "my_app.h"
#include "native/core_lib.h"

#include "engine/host_view.h"
#include "engine/lifetime.h"
#include "engine/task.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>
#include <QEvent>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace {

// Watches a widget for its first frame from before that frame, so that a wait begun after it
// knows of it.
class FirstFrameWatch : public QObject {
  Q_OBJECT
 public:
  explicit FirstFrameWatch(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
  bool shown() const { return shown_; }

 signals:
  void frameShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == parent()) {
      watched->removeEventFilter(this);
      // The rest of this turn paints and flushes the frame.
      QTimer::singleShot(0, this, [this] {
        shown_ = true;
        emit frameShown();
      });
    }
    return false;
  }

 private:
  bool shown_ = false;
};

class Notice : public QObject {
  Q_OBJECT
 signals:
  void told();
};

}  // namespace

QCoro::Task<void> accountShown(cloud::Auth& account, AuthState* auth, int boundMs) {
  if (!auth || auth->eventsEnded() > 0) co_return;
  const engine::Watch alive = auth->watch();
  Notice notice;
  const auto listener = auth->addListener([&notice] { emit notice.told(); });
  // No remembered account: the sign-in page, whose first frame needs no database.
  engine::Subscription first = account.userChanges().listen([&notice](std::optional<cloud::CloudUser> user) {
    if (!user) emit notice.told();
  });
  co_await qCoro(&notice, &Notice::told, std::chrono::milliseconds(boundMs));
  first.cancel();
  if (alive) auth->removeListener(listener);
}

namespace {
QFuture<void>& fontRegistration() {
  static QFuture<void> registration;
  return registration;
}
}  // namespace

void startRegisteringAppFonts() {
  fontRegistration() = QtConcurrent::run([] { registerAppFonts(); });
}

QCoro::Task<void> appFontsRegistered() {
  QFuture<void> registration = fontRegistration();
  if (registration.isValid() && !registration.isFinished()) co_await registration;
}

namespace {
// The widget's watch, made now when it has none.
FirstFrameWatch* firstFrameWatch(QWidget* widget) {
  auto* watch = widget->findChild<FirstFrameWatch*>(QString(), Qt::FindDirectChildrenOnly);
  return watch ? watch : new FirstFrameWatch(widget);
}
}  // namespace

void watchFirstFrame(QWidget* widget) {
  if (widget) firstFrameWatch(widget);
}

QCoro::Task<void> afterFirstPaint(QWidget* widget, int timeoutMs) {
  if (!widget) co_return;
  // Nothing is touched after the wait: the watch goes with the widget.
  FirstFrameWatch* frame = firstFrameWatch(widget);
  if (!frame->shown()) co_await qCoro(frame, &FirstFrameWatch::frameShown, std::chrono::milliseconds(timeoutMs));
}

QCoro::Task<void> loadCoreAfterFirstFrame(engine::HostView* host) {
  QPointer<engine::HostView> view(host);
  MyApp* root = view ? view->findChild<MyApp*>() : nullptr;
  if (root) {
    auto painted = afterFirstPaint(root, 2000);
    co_await std::move(painted);
  }
  native::CoreLib::instance().startLoading();
  std::exception_ptr failure;
  try {
    auto loading = native::CoreLib::instance().ready();
    co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  // A held keyring read loads the Secret Service's libraries, which the core's load would block.
  cloud::Auth::releaseRestore();
  if (failure) std::rethrow_exception(failure);
  // What start-up let go (the fonts' parse, the first page's build, the core's load) goes back
  // to the system rather than staying in the allocator's arenas while the program idles.
  auto releasing = releaseSessionMemory(ObjectDatabase());
  co_await std::move(releasing);
}

#include "startup_background.moc"
