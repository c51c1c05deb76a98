// The monitor under the pointer and a picture of the screen, read from the X server.
#pragma once

#include "bridge/records.h"

namespace core::x11 {

// Physical pixels; dpi from Xft.dpi (96 when unset). Without an X display, the toolkit's screen
// when called on its thread, else an empty area at 96 dpi. Never fails.
MonitorMetrics currentMonitorMetrics();

// The whole screen as JPEG. Throws CoreError without an X display.
Bytes captureScreenshot();

}  // namespace core::x11
