/*
 * Binds the display's outside needs to the running program: a table of functions that forward to
 * the native core, and a scheduler on the Qt event loop. Its one-shot timers are known by number;
 * a number leaves the map when its timer fires or is cancelled, so a late cancel finds nothing and
 * does nothing.
 */
#include "components/session/hud_services.h"

#include <engine/task.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <map>

HudNative HudNative::real() {
  HudNative n;
  n.currentMonitorMetrics = [] { return native::currentMonitorMetrics(); };
  n.setClickThroughMode = [](bool on) { native::setClickThroughMode(on); };
  n.setHotRect = [](std::uint32_t i, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    native::setHotRect(i, x, y, w, h);
  };
  n.captureScreenshot = [] { return native::captureScreenshot(); };
  n.maskMenuKey = [] { native::maskMenuKey(); };
  return n;
}

namespace {

constexpr int kFrameMs = 16;

class LoopScheduler : public HudScheduler {
 public:
  LoopScheduler() : context_(new QObject) {}
  // Deleting the context deletes its timers and drops pending afterFrame calls with it, so no
  // callback runs once the scheduler is gone.
  ~LoopScheduler() override { delete context_; }

  TimerId startTimer(int ms, std::function<void()> fn) override {
    const TimerId id = ++next_;
    auto* timer = new QTimer(context_);
    timer->setSingleShot(true);
    timers_[id] = timer;
    QObject::connect(timer, &QTimer::timeout, context_, [this, id, fn = std::move(fn)] {
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      // The entry goes before fn runs, so fn may start or cancel timers freely. deleteLater,
      // because this timer is still emitting and owns the lambda being run.
      it->second->deleteLater();
      timers_.erase(it);
      fn();
    });
    timer->start(ms);
    return id;
  }
  void cancelTimer(TimerId id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
  }

  // Posted events (layout requests among them) are handled before a zero timer fires, so the
  // callback sees the laid-out boxes.
  void afterFrame(std::function<void()> fn) override { QTimer::singleShot(0, context_, std::move(fn)); }
  QCoro::Task<void> nextFrame() override { return engine::delay(kFrameMs); }

 private:
  QObject* context_;
  std::map<TimerId, QTimer*> timers_;
  TimerId next_ = 0;
};

}  // namespace

std::unique_ptr<HudScheduler> HudScheduler::real() { return std::make_unique<LoopScheduler>(); }
