// Where the pill and the panel sit inside the heads-up overlay, and the reshaping of the window
// into that overlay over the monitor's work area. Lengths are logical pixels; the work area is
// the monitor inset by 4 on every side, and everything is placed in work-area coordinates.
#pragma once

#include "components/session/hud_services.h"

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>

namespace window_manager {
class WindowManager;
}

class HudGeometry : public engine::ChangeNotifier {
 public:
  static constexpr QSizeF pillSize{420, 46};
  static constexpr QSizeF defaultPanelSize{960, 660};
  static constexpr QSizeF minPanelSize{620, 460};
  static constexpr double panelTop = 52;  // the pill's 46 and a gap of 6
  static constexpr double workAreaInset = 4;

  QPointF pillAnchor{0, 0};  // top-right corner of the pill
  QSizeF panelSize = defaultPanelSize;
  bool compact = false;
  QPointF monitorOrigin{0, 0};  // screen position of the work area's top-left corner
  QSizeF workAreaSize{0, 0};    // zero until attached
  double scale = 1;             // physical pixels per logical pixel
  bool disposed = false;

  bool attached() const { return !workAreaSize.isEmpty(); }

  // Waits for the window, reads the monitor, centres the expanded shell, reshapes the window to
  // the work area and turns click-through on (unless disposed meanwhile), then waits for the new
  // size to reach the view. The window-manager steps and native calls are not guarded: a failure
  // ends the task with that error. `self` keeps the geometry alive across the waits.
  static QCoro::Task<void> attachToMonitor(std::shared_ptr<HudGeometry> self, window_manager::WindowManager* wm,
                                           HudNative native, std::function<QCoro::Task<void>(QSizeF)> settle);

  void drag(QPointF delta);
  QPointF clampPillAnchor(QPointF p) const;
  // The grip sits at the panel's bottom-left corner: left and down enlarge the panel.
  void resize(QPointF delta);
  void toggleCompact();
  void dispose();

  // The shell (pill with the panel under it, or the pill alone) in work-area coordinates.
  QRectF shellRect() const;
};

// Lets a window-size change reach the view before anything is measured: waits frames until the
// view's logical size is within 2 of `target` or 1 s has passed, then two more frames. Without a
// view (viewSize absent) it returns at once. Never fails.
QCoro::Task<void> settleWindowResize(QSizeF target, std::function<QSizeF()> viewSize,
                                     std::shared_ptr<HudScheduler> scheduler);
