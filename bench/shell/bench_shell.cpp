// Starts a program, watches the X display until its window shows its first painted frame,
// reads its resident memory once idle, and closes it; median over runs, ratio to a bare window.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

struct X {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  ~X() { xcb_disconnect(c); }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  std::vector<uint32_t> prop(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    std::vector<uint32_t> out;
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    if (r && r->format == 32) {
      auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  }
  // The centre of a viewable client window of pid, if there is one.
  std::optional<std::pair<xcb_window_t, std::pair<int, int>>> windowOf(qint64 pid) {
    static const xcb_atom_t list = atom("_NET_CLIENT_LIST"), wmPid = atom("_NET_WM_PID");
    for (uint32_t w : prop(screen->root, list, XCB_ATOM_WINDOW)) {
      const auto p = prop(w, wmPid, XCB_ATOM_CARDINAL);
      if (p.empty() || p[0] != static_cast<uint32_t>(pid)) continue;
      auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
      if (!viewable) continue;
      auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
      auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, screen->root, 0, 0), nullptr);
      std::optional<std::pair<xcb_window_t, std::pair<int, int>>> out;
      if (g && t) out = {{w, {t->dst_x + g->width / 2, t->dst_y + g->height / 2}}};
      free(g);
      free(t);
      return out;
    }
    return std::nullopt;
  }
  bool darkAt(int x, int y) {
    auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(x),
                                                   static_cast<int16_t>(y), 1, 1, ~0u),
                                  nullptr);
    uint32_t v = 0xffffff;
    if (r && xcb_get_image_data_length(r) >= 4) memcpy(&v, xcb_get_image_data(r), 4);
    free(r);
    return (v >> 16 & 0xff) < 0x40 && (v >> 8 & 0xff) < 0x40 && (v & 0xff) < 0x40;
  }
  void close(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_CLOSE_WINDOW");
    ev.data.data32[1] = 2;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }
};

long rssKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

struct Sample {
  double firstFrameMs;
  long rssKb;
};

std::optional<Sample> measure(X& x, const QString& program) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  clock.start();
  p.start(program, {});
  if (!p.waitForStarted(5000)) return std::nullopt;
  std::optional<Sample> out;
  while (clock.elapsed() < 20000) {
    if (auto w = x.windowOf(p.processId()); w && x.darkAt(w->second.first, w->second.second)) {
      const double ms = clock.nsecsElapsed() / 1e6;
      QThread::msleep(1000);  // idle
      out = Sample{ms, rssKb(p.processId())};
      x.close(w->first);
      break;
    }
    QThread::usleep(200);
  }
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("BENCH_SHELL_ON_X11")) {
    // Run again on a private display with a window manager and compositor.
    setenv("BENCH_SHELL_ON_X11", "1", 1);
    std::vector<char*> args{const_cast<char*>(VANTRELLE_WITH_X11)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("bench_shell: with-x11");
    return 1;
  }
  QCoreApplication app(argc, argv);
  const int runs = qEnvironmentVariableIntValue("BENCH_SHELL_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_SHELL_RUNS") : 11;
  const QDir bin(QCoreApplication::applicationDirPath());
  X x;
  struct Subject {
    const char* name;
    QString path;
    std::vector<double> ms, rssMb;
  } subjects[] = {{"bare Qt window", bin.filePath("shell_bare_window"), {}, {}},
                  {"vantrelle", bin.filePath("vantrelle"), {}, {}}};
  // One warm-up each, so both start with the same file-cache state.
  for (auto& s : subjects) measure(x, s.path);
  for (int i = 0; i < runs; ++i) {
    for (auto& s : subjects) {
      if (auto r = measure(x, s.path)) {
        s.ms.push_back(r->firstFrameMs);
        s.rssMb.push_back(r->rssKb / 1024.0);
      }
    }
  }
  for (auto& s : subjects) {
    std::printf("%-16s first frame median %7.1f ms   idle RSS median %6.1f MB   (%zu runs)\n", s.name, median(s.ms),
                median(s.rssMb), s.ms.size());
  }
  const double startRatio = median(subjects[1].ms) / median(subjects[0].ms);
  const double rssRatio = median(subjects[1].rssMb) / median(subjects[0].rssMb);
  std::printf("vantrelle / bare window: cold start %.2fx (target <= 300 ms), idle RSS %.2fx (target <= 100 MB)\n",
              startRatio, rssRatio);
  return subjects[1].ms.empty() ? 1 : 0;
}
