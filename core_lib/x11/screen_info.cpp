/*
 * Answers two questions by asking the X server and waiting for its replies: which monitor holds
 * the pointer, and what the whole root window looks like. Both go through one xcb connection that
 * the first use opens and the process then keeps. The monitor query steps down from the RandR
 * monitors to the whole X screen, and to Qt's screen when there is no connection. The screenshot
 * has no such fallback and throws CoreError instead.
 */
#include "x11/screen_info.h"

#include "bridge/operations.h"

#include <xcb_reply/xcb_reply.h>

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QScreen>
#include <QThread>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace core::x11 {

namespace {

using xcb_reply::own;

// c stays null when no connection could be opened. screen is set together with c and points into
// setup data owned by the connection, so it is valid only while c stays open.
struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  bool randr = false;
};

// One connection for the synchronous queries, opened on first use (xcb is thread-safe).
Connection& display() {
  static Connection conn;
  static std::once_flag once;
  // The outcome is kept even when it is a failure: a DISPLAY set after the first call is not
  // tried.
  std::call_once(once, [] {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through the connection's error state, not by returning null, and
    // even a failed connection must be disconnected to free it.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The number comes from DISPLAY: ":0.1" gives 1, so one step leads to the second screen.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    conn.c = c;
    conn.screen = it.data;
    auto v = own(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The monitor list needs RandR 1.5: version 1.4 gives false, 1.5 and 2.0 give true.
    conn.randr = v && (v->major_version > 1 || v->minor_version >= 5);
  });
  return conn;
}

// Looks for the setting in the root window's resource text. The length is counted in 4-byte units,
// so up to 64 KiB are read.
std::uint32_t xftDpi(xcb_connection_t* c, xcb_window_t root) {
  auto r = own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 16384), nullptr));
  if (!r) return 96;
  std::string text(static_cast<const char*>(xcb_get_property_value(r.get())),
                   static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
  std::size_t at = 0;
  while ((at = text.find("Xft.dpi:", at)) != std::string::npos) {
    // Only a match at the start of a line counts. The 8 skips "Xft.dpi:" itself, and "Xft.dpi:
    // 120.4" gives 120. A value that is zero or no number lets the search go on.
    if (at == 0 || text[at - 1] == '\n') {
      double dpi = std::atof(text.c_str() + at + 8);
      if (dpi > 0) return static_cast<std::uint32_t>(std::lround(dpi));
    }
    at += 8;
  }
  return 96;
}

MonitorMetrics fromToolkit() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Qt's screen objects belong to the application's thread, so any other thread gets the empty
  // area.
  if (!app || QThread::currentThread() != app->thread()) return {0, 0, 0, 0, 96};
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, 0, 0, 96};
  // Qt reports scaled units: at ratio 1.5 a width of 1280 becomes 1920 pixels, and the dpi 144.
  double ratio = screen->devicePixelRatio();
  QRect g = screen->geometry();
  return {static_cast<std::int32_t>(std::lround(g.x() * ratio)), static_cast<std::int32_t>(std::lround(g.y() * ratio)),
          static_cast<std::int32_t>(std::lround(g.width() * ratio)),
          static_cast<std::int32_t>(std::lround(g.height() * ratio)),
          static_cast<std::uint32_t>(std::lround(96 * ratio))};
}

}  // namespace

MonitorMetrics currentMonitorMetrics() {
  Connection& d = display();
  if (!d.c) return fromToolkit();
  xcb_window_t root = d.screen->root;
  // Sent before the dpi query and collected after it, so both answers cost one round trip.
  auto pointerCookie = xcb_query_pointer(d.c, root);
  std::uint32_t dpi = xftDpi(d.c, root);
  MonitorMetrics whole{0, 0, d.screen->width_in_pixels, d.screen->height_in_pixels, dpi};
  auto pointer = own(xcb_query_pointer_reply(d.c, pointerCookie, nullptr));
  if (!d.randr || !pointer) return whole;
  auto monitors = own(xcb_randr_get_monitors_reply(d.c, xcb_randr_get_monitors(d.c, root, 1), nullptr));
  if (!monitors) return whole;
  std::optional<MonitorMetrics> primary, first, under;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const auto* m = it.data;
    MonitorMetrics mm{m->x, m->y, m->width, m->height, dpi};
    if (!first) first = mm;
    if (m->primary && !primary) primary = mm;
    // The right and bottom edges are exclusive: with two 1920-wide monitors side by side, a
    // pointer at x 1920 is on the second only.
    if (!under && pointer->root_x >= m->x && pointer->root_x < m->x + m->width && pointer->root_y >= m->y &&
        pointer->root_y < m->y + m->height)
      under = mm;
  }
  if (under) return *under;
  if (primary) return *primary;
  return first ? *first : whole;
}

Bytes captureScreenshot() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw CoreError("Cannot capture the screen: no X display (DISPLAY is not set)");
  Connection& d = display();
  if (!d.c) throw CoreError(std::string("Cannot capture the screen: cannot connect to the X display ") + name);
  xcb_screen_t* s = d.screen;
  xcb_generic_error_t* error = nullptr;
  auto image = own(xcb_get_image_reply(
      d.c, xcb_get_image(d.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
      &error));
  auto failure = own(error);
  if (!image) {
    throw CoreError("Cannot capture the screen: the X server refused to read it");
  }
  int width = s->width_in_pixels, height = s->height_in_pixels;
  int length = xcb_get_image_data_length(image.get());
  // Four bytes per pixel are required, so 1920 x 1080 needs 8294400 bytes. A shorter reply would
  // make QImage read past its end.
  if (image->depth < 24 || length < width * height * 4)
    throw CoreError("Cannot capture the screen: unsupported pixel format (depth " + std::to_string(image->depth) + ")");
  // QImage uses the reply's memory without copying it, so image must outlive picture.
  QImage picture(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_RGB32);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(85);
  if (!writer.write(picture))
    throw CoreError("Cannot capture the screen: JPEG encoding failed (" + writer.errorString().toStdString() + ")");
  return Bytes(jpeg.begin(), jpeg.end());
}

}  // namespace core::x11
