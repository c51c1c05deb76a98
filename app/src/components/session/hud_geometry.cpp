/*
 * Places the pill and panel inside the overlay and reshapes the window to cover the work area.
 * attachToMonitor() fills in scale, origin and work area first, and until then the size is zero
 * and attached() is false. Drags, resizes and the compact toggle then change the shared fields and
 * notify listeners, and shellRect() derives the visible box from them. Positions pass through one
 * clamp, so the pill stays reachable.
 */
#include "components/session/hud_geometry.h"

#include "window_manager/window_manager.h"

#include <engine/clock.h>

#include <QPointer>

#include <algorithm>
#include <cmath>

using window_manager::TitleBarStyle;

QCoro::Task<void> HudGeometry::attachToMonitor(std::shared_ptr<HudGeometry> self, window_manager::WindowManager* wm,
                                               HudNative native, std::function<QCoro::Task<void>(QSizeF)> settle) {
  // The window manager is not owned and may be destroyed during the wait; the QPointer then turns
  // null, which is checked again after it.
  QPointer<window_manager::WindowManager> manager(wm);
  if (!manager) throw std::logic_error("The window manager is not initialised.");
  auto ready = manager->waitUntilReadyToShow(std::nullopt);
  co_await std::move(ready);
  if (self->disposed) co_return;
  if (!manager) throw std::logic_error("The window is gone.");
  // Full screen, maximised and minimised states are left first, so that the bounds set below apply
  // to a normal window.
  if (manager->isFullScreen()) manager->setFullScreen(false);
  if (manager->isMaximized()) manager->unmaximize();
  if (manager->isMinimized()) manager->restore();

  const native::MonitorMetrics m = native.currentMonitorMetrics();
  // 96 dpi is a scale of 1, and an unknown dpi counts as that. At 144 dpi the scale is 1.5, so a
  // 1920 x 1080 monitor is 1280 x 720 logical and its work area 1272 x 712.
  self->scale = m.dpi > 0 ? m.dpi / 96.0 : 1.0;
  self->monitorOrigin = QPointF(m.x / self->scale + workAreaInset, m.y / self->scale + workAreaInset);
  self->workAreaSize = QSizeF(std::max(0.0, m.width / self->scale - 2 * workAreaInset),
                              std::max(0.0, m.height / self->scale - 2 * workAreaInset));
  // The first anchor goes through the same clamp as every later one, so a work area smaller than
  // the panel cannot start the pill outside it.
  self->pillAnchor = self->clampPillAnchor(QPointF((self->workAreaSize.width() + pillSize.width()) / 2,
                                                   (self->workAreaSize.height() - self->panelSize.height()) / 2));

  const QSize area(static_cast<int>(std::lround(self->workAreaSize.width())),
                   static_cast<int>(std::lround(self->workAreaSize.height())));
  manager->setTitleBarStyle(TitleBarStyle::hidden, false);
  manager->setMovable(false);
  manager->setHasShadow(false);
  manager->setResizable(false);
  // Equal maximum and minimum sizes pin the window to the work area.
  manager->setMaximumSize(area);
  manager->setMinimumSize(area);
  manager->setBounds(QRect(QPoint(static_cast<int>(std::lround(self->monitorOrigin.x())),
                                  static_cast<int>(std::lround(self->monitorOrigin.y()))),
                           area));
  // Linux: the overlay stays above the application the user clicks through to.
  manager->setAlwaysOnTop(true);
  // If disposed by now, the window keeps its new shape, but click-through stays untouched and no
  // listener is told.
  if (self->disposed) co_return;
  native.setClickThroughMode(true);
  self->notifyListeners();
  if (settle) {
    auto settling = settle(self->workAreaSize);
    co_await std::move(settling);
  }
}

// The anchor is the pill's right edge, so x starts at the pill's width. The inner max keeps each
// upper bound at or above the lower one, which std::clamp requires, even when the work area is
// smaller than the pill.
QPointF HudGeometry::clampPillAnchor(QPointF p) const {
  return QPointF(std::clamp(p.x(), pillSize.width(), std::max(workAreaSize.width(), pillSize.width())),
                 std::clamp(p.y(), 0.0, std::max(workAreaSize.height() - pillSize.height(), 0.0)));
}

void HudGeometry::drag(QPointF delta) {
  pillAnchor = clampPillAnchor(pillAnchor + delta);
  notifyListeners();
}

// A delta of (-30, 20) makes a 960 x 660 panel 990 x 680 if the work area allows. The anchor stays
// put, and since the panel is centred under the pill, both of its sides move.
void HudGeometry::resize(QPointF delta) {
  panelSize = QSizeF(std::clamp(panelSize.width() - delta.x(), minPanelSize.width(),
                                std::max(workAreaSize.width(), minPanelSize.width())),
                     std::clamp(panelSize.height() + delta.y(), minPanelSize.height(),
                                std::max(workAreaSize.height(), minPanelSize.height())));
  notifyListeners();
}

void HudGeometry::toggleCompact() {
  compact = !compact;
  notifyListeners();
}

void HudGeometry::dispose() { disposed = true; }

QRectF HudGeometry::shellRect() const {
  const QSizeF size = compact ? pillSize : panelSize;
  // The expanded panel is centred on the pill. With the anchor at x 846 the pill starts at 426,
  // and a 960-wide panel starts 270 further left, at 156.
  const double left = pillAnchor.x() - pillSize.width() - (compact ? 0.0 : (panelSize.width() - pillSize.width()) / 2);
  return QRectF(QPointF(left, pillAnchor.y()), size);
}

QCoro::Task<void> settleWindowResize(QSizeF target, std::function<QSizeF()> viewSize,
                                     std::shared_ptr<HudScheduler> scheduler) {
  if (!viewSize || !scheduler) co_return;
  const std::int64_t deadline = engine::monotonicMs() + 1000;
  while (true) {
    const QSizeF now = viewSize();
    if (std::abs(now.width() - target.width()) <= 2 && std::abs(now.height() - target.height()) <= 2) break;
    // Running out of time ends the wait like a match does, and the two extra frames below still
    // follow.
    if (engine::monotonicMs() >= deadline) break;
    auto frame = scheduler->nextFrame();
    co_await std::move(frame);
  }
  for (int i = 0; i < 2; ++i) {
    auto frame = scheduler->nextFrame();
    co_await std::move(frame);
  }
}
