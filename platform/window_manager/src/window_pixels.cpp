/*
 * Sends a QImage straight to a native X11 window with a put-image request. put() first calls
 * ready(), which checks the window's depth and pixel layout and caches the answer with a graphics
 * context. release() drops that cache when the window changes or the object ends. When put()
 * returns false, no pixels were sent.
 */
#include "window_manager/window_pixels.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

namespace window_manager {
namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The server takes pixels of this depth as 32 bits each, least significant byte first: the
// layout of QImage's 32-bit formats on this machine.
bool thirtyTwoBitPixels(xcb_connection_t* c, std::uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
    return false;
  // The server lists one pixel layout per depth; a depth it does not list counts as unsuitable.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
  return false;
}

}  // namespace

WindowPixels::~WindowPixels() { release(); }

// The context can be freed only while the connection exists; the fields are cleared either way, so
// the next ready() starts afresh.
void WindowPixels::release() {
  if (gc_)
    if (xcb_connection_t* c = connection()) xcb_free_gc(c, gc_);
  gc_ = 0;
  windowId_ = 0;
  usable_ = false;
}

bool WindowPixels::ready(QWindow* window) {
  if (!window || !window->handle()) return false;
  const auto id = static_cast<std::uint32_t>(window->winId());
  // The id is compared too, because a QWindow can get a new native window. A failed check is
  // cached as well and is not repeated until one of them changes.
  if (window == window_ && id == windowId_) return usable_;
  release();
  window_ = window;
  windowId_ = id;
  xcb_connection_t* c = connection();
  if (!c) return false;
  // Asked once per window: its depth, which the pixels sent must have.
  auto geometry = xcb_reply::own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
  if (!geometry || (geometry->depth != 24 && geometry->depth != 32) || !thirtyTwoBitPixels(c, geometry->depth))
    return false;
  depth_ = geometry->depth;
  gc_ = xcb_generate_id(c);
  const std::uint32_t noExposures = 0;
  xcb_create_gc(c, gc_, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  usable_ = true;
  return true;
}

bool WindowPixels::put(QWindow* window, const QImage& image, QPoint at) {
  if (image.isNull() || !ready(window)) return false;
  xcb_connection_t* c = connection();
  if (!c) return false;
  // A translucent window's pixels are premultiplied ARGB; an opaque one's have no alpha to keep.
  const QImage::Format format = depth_ == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  const QImage pixels = image.format() == format ? image : image.convertToFormat(format);
  const auto bytes = static_cast<std::uint32_t>(pixels.sizeInBytes());
  // The request limit is in 4-byte units, with 64 bytes kept back for the header. A limit of 65535
  // units allows 262140 - 64 = 262076 bytes, so a 100x50 image of 20000 bytes fits. A larger image
  // is refused, not split.
  if (pixels.bytesPerLine() != pixels.width() * 4 || bytes > xcb_get_maximum_request_length(c) * 4u - 64) return false;
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, windowId_, gc_, static_cast<std::uint16_t>(pixels.width()),
                static_cast<std::uint16_t>(pixels.height()), static_cast<std::int16_t>(at.x()),
                static_cast<std::int16_t>(at.y()), 0, depth_, bytes, pixels.constBits());
  xcb_flush(c);
  return true;
}

}  // namespace window_manager
