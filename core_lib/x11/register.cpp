// The window and screen operations of X11.
#include "bridge/operations.h"
#include "x11/screen_info.h"
#include "x11/window_shaper.h"

#include <QtGlobal>

#include <mutex>

namespace {

// call_once keeps the message to one line per process, however often the operation is called.
// Nothing else happens, and the caller gets no error.
void enableCaptureProtection() {
  static std::once_flag logged;
  std::call_once(logged, [] {
    qInfo("Capture protection is not possible on X11: the windows stay visible to screen capture and sharing.");
  });
}

}  // namespace

CORE_REGISTER_OPERATION(currentMonitorMetrics, &core::x11::currentMonitorMetrics);
CORE_REGISTER_OPERATION(captureScreenshot, &core::x11::captureScreenshot);
// The four numbers after the index are packed into one Rect in screen pixels. An index of kSlots
// (24) or more is dropped by WindowShaper without an error.
CORE_REGISTER_OPERATION(setHotRect, [](std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width,
                                       std::uint32_t height) {
  core::x11::WindowShaper::instance().setHotRect(index, {x, y, width, height});
});
CORE_REGISTER_OPERATION(setClickThroughMode,
                        [](bool enabled) { core::x11::WindowShaper::instance().setClickThrough(enabled); });
CORE_REGISTER_OPERATION(setTaskbarHidden,
                        [](bool hidden) { core::x11::WindowShaper::instance().setTaskbarHidden(hidden); });
// Registered although it protects nothing, so a caller can invoke it here and get a plain return.
CORE_REGISTER_OPERATION(enableCaptureProtection, &enableCaptureProtection);
// The menu key has no effect to mask on X11.
CORE_REGISTER_OPERATION(maskMenuKey, [] {});
