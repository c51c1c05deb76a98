// Small pictures put straight into a window's pixels on the X server, beside the toolkit's own
// painting. A repaint of a few pixels through the toolkit still costs a round trip to the server
// (its shared-memory image must be free before it is painted again), a flush and a wake-up of its
// event thread; a picture sent as it is costs one request of a few hundred bytes.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWindow>

#include <cstdint>

namespace window_manager {

class WindowPixels {
 public:
  WindowPixels() = default;
  ~WindowPixels();
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  // Puts `image` (in the window's device pixels) at `at` in `window`, over whatever is there.
  // False when this cannot be done: not on X11, the window is not created, or its pixels are not
  // the 32-bit layout of a 24- or 32-bit TrueColor visual. Nothing is drawn then.
  bool put(QWindow* window, const QImage& image, QPoint at);
  // Whether put can draw into `window` at all (asked of the server once per window).
  bool ready(QWindow* window);

 private:
  void release();

  QPointer<QWindow> window_;
  std::uint32_t windowId_ = 0;
  std::uint32_t gc_ = 0;
  std::uint8_t depth_ = 0;
  bool usable_ = false;
};

}  // namespace window_manager
