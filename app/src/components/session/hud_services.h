// What the heads-up display needs from outside itself, each replaceable by a test: the native
// window calls, timers, and the end-of-frame scheduler. Time itself is read from engine/clock.h.
#pragma once

#include "native/api.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>

// The native operations of the heads-up display; real() calls the native core.
struct HudNative {
  using SetHotRect = std::function<void(std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)>;
  std::function<native::MonitorMetrics()> currentMonitorMetrics;
  std::function<void(bool)> setClickThroughMode;
  SetHotRect setHotRect;
  std::function<QCoro::Task<native::Bytes>()> captureScreenshot;
  // Masks the menu key of the hot-key press being handled (empty: nothing to mask).
  std::function<void()> maskMenuKey;
  static HudNative real();
};

// Timers and frames as the page sees them. One instance serves one page.
class HudScheduler {
 public:
  using TimerId = std::uint64_t;
  virtual ~HudScheduler() = default;
  // Runs fn once after ms; a cancelled or unknown id is ignored.
  virtual TimerId startTimer(int ms, std::function<void()> fn) = 0;
  virtual void cancelTimer(TimerId id) = 0;
  // Runs fn at the end of the current frame (after layout) and makes sure a frame comes.
  virtual void afterFrame(std::function<void()> fn) = 0;
  // Completes at the end of the next frame.
  virtual QCoro::Task<void> nextFrame() = 0;

  // The event loop's own timers and a frame every 16 ms.
  static std::unique_ptr<HudScheduler> real();
};
