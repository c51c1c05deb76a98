// A client connection to the test's X display for looking at other programs' windows: atoms,
// 32-bit properties, a process's managed window, geometry, pixels and the close request.
#pragma once

#include <QFile>
#include <QProcess>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

namespace testing_support {

class XDisplay {
 public:
  XDisplay() : c_(xcb_connect(nullptr, nullptr)), screen_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data) {}
  ~XDisplay() { xcb_disconnect(c_); }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool ok() const { return !xcb_connection_has_error(c_) && screen_; }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  QSize screenSize() const { return {screen_->width_in_pixels, screen_->height_in_pixels}; }

  xcb_atom_t atom(const char* name) {
    auto r = xcb_reply::own(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::vector<uint32_t> property32(xcb_window_t w, const char* name, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) {
    std::vector<uint32_t> out;
    auto r = xcb_reply::own(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), type, 0, 1024), nullptr));
    if (r && r->format == 32) {
      auto* v = static_cast<uint32_t*>(xcb_get_property_value(r.get()));
      out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
    }
    return out;
  }

  bool viewable(xcb_window_t w) {
    auto r = xcb_reply::own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // The viewable managed window of the process, if any.
  std::optional<xcb_window_t> windowOf(qint64 pid) {
    for (uint32_t w : property32(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
      const auto p = property32(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
      if (!p.empty() && p[0] == static_cast<uint32_t>(pid) && viewable(w)) return w;
    }
    return std::nullopt;
  }

  // The window's rectangle on the root; empty when it is gone.
  QRect geometry(xcb_window_t w) {
    auto g = xcb_reply::own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    auto t =
        xcb_reply::own(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root(), 0, 0), nullptr));
    return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
  }
  QPoint origin(xcb_window_t w) {
    const QRect r = geometry(w);
    return r.isNull() ? QPoint(-1, -1) : r.topLeft();
  }

  // The colour of one root pixel as 0xRRGGBB.
  uint32_t pixel(QPoint at) {
    auto r = xcb_reply::own(
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), static_cast<int16_t>(at.x()),
                                          static_cast<int16_t>(at.y()), 1, 1, ~0u),
                            nullptr));
    uint32_t v = 0;
    if (r && xcb_get_image_data_length(r.get()) >= 4) memcpy(&v, xcb_get_image_data(r.get()), 4);
    return v & 0xffffff;
  }

  // A client message to the window manager about w, as a pager or a title bar sends it.
  void clientMessage(xcb_window_t w, const char* type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(type);
    for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
    xcb_send_event(c_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }
  // Asks the window manager to close the window, as its close button would.
  void close(xcb_window_t w) { clientMessage(w, "_NET_CLOSE_WINDOW", {0, 2, 0, 0, 0}); }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

// Resident memory of a process in KiB, or -1.
inline long residentKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

// The shared objects a running process has mapped, by path.
inline QStringList mappedFiles(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  QStringList files;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int slash = line.indexOf('/');
    if (slash >= 0 && line.contains(".so")) files << QString::fromLocal8Bit(line.mid(slash));
  }
  files.removeDuplicates();
  return files;
}

// For the start-up benchmarks: runs this program again under the private-display wrapper (a
// display with a window manager and compositor) unless `marker` says it already is.
inline void runOnPrivateDisplay(const char* marker, const char* wrapper, int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty(marker)) return;
  setenv(marker, "1", 1);
  std::vector<char*> args{const_cast<char*>(wrapper)};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(args[0], args.data());
  std::perror("private display wrapper");
  std::exit(1);
}

// Waits for a closed program to end, and ends it when it does not.
inline void awaitExit(QProcess& p) {
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
}

}  // namespace testing_support
