// Keeping windows out of screen capture and screen sharing by other processes.
//
// X11 has no way for a client to exclude its window from another client's capture, so on X11
// exclude() only records that it was asked; the count shows callers and tests that it was.
#pragma once

#include <QWindow>

namespace window_manager {

class CaptureExclusion {
 public:
  static void exclude(QWindow* window);
  // How often exclude() was asked for this window.
  static int requestCount(const QWindow* window);
};

}  // namespace window_manager
