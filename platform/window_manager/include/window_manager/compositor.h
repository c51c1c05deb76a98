// Whether a compositing manager runs on the display: without one a translucent window shows black
// where it is transparent.
#pragma once

namespace window_manager {

// True when the _NET_WM_CM_S<screen> selection has an owner. Not on X11 (offscreen, Wayland
// without XWayland): true, since nothing can be asked and the platform composites itself.
bool compositorRunning();

}  // namespace window_manager
