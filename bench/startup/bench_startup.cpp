// Starts a program on a private X display, waits until the centre of its window differs from
// what was there before (its first painted frame), reads its resident memory once idle and closes
// it; median over runs. The real program runs against the dev stack with a fresh data directory.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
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
  // A viewable client window of pid and its centre on the root.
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
  uint32_t pixel(int x, int y) {
    auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(x),
                                                   static_cast<int16_t>(y), 1, 1, ~0u),
                                  nullptr);
    uint32_t v = 0;
    if (r && xcb_get_image_data_length(r) >= 4) memcpy(&v, xcb_get_image_data(r), 4);
    free(r);
    return v & 0xffffff;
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

std::optional<Sample> measure(X& x, const QString& program, const QProcessEnvironment& env) {
  QTemporaryDir home;
  QProcessEnvironment e = env;
  e.insert("HOME", home.path());
  e.insert("XDG_DATA_HOME", home.filePath("data"));
  e.insert("XDG_CONFIG_HOME", home.filePath("config"));
  QProcess p;
  p.setProcessEnvironment(e);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  clock.start();
  p.start(program, {});
  if (!p.waitForStarted(5000)) return std::nullopt;
  std::optional<Sample> out;
  std::optional<uint32_t> before;
  while (clock.elapsed() < 20000) {
    if (auto w = x.windowOf(p.processId())) {
      const auto [cx, cy] = w->second;
      // The colour under the window at the moment it is mapped is what an unpainted frame shows.
      if (!before) before = x.pixel(cx, cy);
      if (x.pixel(cx, cy) != *before) {
        const double ms = clock.nsecsElapsed() / 1e6;
        QThread::msleep(1500);  // idle
        out = Sample{ms, rssKb(p.processId())};
        x.close(w->first);
        break;
      }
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
  if (qEnvironmentVariableIsEmpty("BENCH_STARTUP_ON_X11")) {
    setenv("BENCH_STARTUP_ON_X11", "1", 1);
    std::vector<char*> args{const_cast<char*>(VANTRELLE_WITH_X11)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("bench_startup: with-x11");
    return 1;
  }
  QCoreApplication app(argc, argv);
  const int runs = qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS") : 11;
  const QDir bin(QCoreApplication::applicationDirPath());

  QProcess stack;
  stack.start(bin.filePath("vantrelle-devstack"), {});
  if (!stack.waitForReadyRead(10000)) {
    std::fprintf(stderr, "bench_startup: the dev stack did not start\n");
    return 1;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QJsonObject stackEnv = QJsonDocument::fromJson(stack.readLine()).object()["env"].toObject();
  for (auto it = stackEnv.begin(); it != stackEnv.end(); ++it) env.insert(it.key(), it.value().toString());

  X x;
  struct Subject {
    const char* name;
    QString path;
    std::vector<double> ms, rssMb;
  } subjects[] = {{"bare Qt window", bin.filePath("shell_bare_window"), {}, {}},
                  {"sign-in gate", bin.filePath("vantrelle"), {}, {}}};
  for (auto& s : subjects) measure(x, s.path, env);  // warm-up
  for (int i = 0; i < runs; ++i) {
    for (auto& s : subjects) {
      if (auto r = measure(x, s.path, env)) {
        s.ms.push_back(r->firstFrameMs);
        s.rssMb.push_back(r->rssKb / 1024.0);
      }
    }
  }
  for (auto& s : subjects) {
    std::printf("%-16s first frame median %7.1f ms   idle RSS median %6.1f MB   (%zu runs)\n", s.name, median(s.ms),
                median(s.rssMb), s.ms.size());
  }
  std::printf("sign-in gate / bare window: first frame %.2fx (target <= 400 ms), idle RSS %.2fx (target <= 120 MB)\n",
              median(subjects[1].ms) / median(subjects[0].ms), median(subjects[1].rssMb) / median(subjects[0].rssMb));
  stack.terminate();
  stack.waitForFinished(5000);
  return subjects[1].ms.empty() ? 1 : 0;
}
