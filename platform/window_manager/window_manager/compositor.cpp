/*
 * Tells whether a compositing manager runs on the X11 screen, by asking who owns that screen's
 * _NET_WM_CM_S selection.
 */
#include "window_manager/compositor.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace window_manager {

bool compositorRunning() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  // Without an X11 connection there is nothing to ask, and the answer is yes.
  if (!c) return true;
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const std::string d(display);
    const auto dot = d.rfind('.');
    // The dot must follow the colon: ":0.1" gives screen 1, while ":0" and "my.host:0" stay at 0.
    if (dot != std::string::npos && d.find(':') < dot) screen = std::atoi(d.c_str() + dot + 1);
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  // The 1 asks only for an existing atom.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  if (!atom || atom->atom == XCB_ATOM_NONE) {
    std::free(atom);
    return false;
  }
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  const bool running = owner && owner->owner != XCB_WINDOW_NONE;
  std::free(atom);
  std::free(owner);
  return running;
}

}  // namespace window_manager
