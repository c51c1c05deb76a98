/*
 * Finds the compositor by looking up who owns the selection named after the screen; a failed query
 * counts as no compositor.
 */
#include "window_manager/compositor.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

#include <cstdlib>
#include <string>

namespace window_manager {

bool compositorRunning() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return true;
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const std::string d(display);
    const auto dot = d.rfind('.');
    // The dot must follow the colon: :0.1 gives screen 1, while in my.host:0 the dot belongs to
    // the host name and the screen stays 0.
    if (dot != std::string::npos && d.find(':') < dot) screen = std::atoi(d.c_str() + dot + 1);
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  auto atom = xcb_reply::own(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  // The atom is looked up without being created, so a missing one means nobody has claimed the
  // selection.
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  auto owner = xcb_reply::own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace window_manager
