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

#include "bench_stats.h"
#include "x_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using bench_support::median;
using testing_support::awaitExit;
using testing_support::residentKb;
using X = testing_support::XDisplay;

struct Sample {
  double firstFrameMs;
  long rssKb;
};

std::optional<Sample> measure(X& x, const QString& program, const QProcessEnvironment& env) {
  QTemporaryDir home;
  // A desktop session's runtime folder is a private tmpfs one (as /run/user/<uid>).
  QTemporaryDir runtime(QStringLiteral("/dev/shm/vantrelle-bench-XXXXXX"));
  QProcessEnvironment e = env;
  e.insert("HOME", home.path());
  if (runtime.isValid()) e.insert("XDG_RUNTIME_DIR", runtime.path());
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
    if (const std::optional<xcb_window_t> w = x.windowOf(p.processId())) {
      const QPoint centre = x.geometry(*w).center();
      // The colour under the window at the moment it is mapped is what an unpainted frame shows.
      if (!before) before = x.pixel(centre);
      if (x.pixel(centre) != *before) {
        const double ms = clock.nsecsElapsed() / 1e6;
        QThread::msleep(1500);  // idle
        out = Sample{ms, residentKb(p.processId())};
        x.close(*w);
        break;
      }
    }
    QThread::usleep(200);
  }
  awaitExit(p);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::runOnPrivateDisplay("BENCH_STARTUP_ON_X11", VANTRELLE_WITH_X11, argc, argv);
  QCoreApplication app(argc, argv);
  const int runs =
      qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS") : 11;
  const QDir bin(QCoreApplication::applicationDirPath());

  QProcess stack;
  stack.start(bin.filePath("vantrelle-devstack"), {});
  if (!stack.waitForReadyRead(10000)) {
    std::fprintf(stderr, "bench_startup: the dev stack did not start\n");
    return 1;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A desktop session has a session bus; without one, the first D-Bus use starts a bus on the
  // spot, which is no part of a start on a desktop.
  QProcess bus;
  if (!env.contains("DBUS_SESSION_BUS_ADDRESS")) {
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (bus.waitForReadyRead(5000)) env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine()).trimmed());
  }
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
  if (bus.state() != QProcess::NotRunning) {
    bus.terminate();
    bus.waitForFinished(5000);
  }
  return subjects[1].ms.empty() ? 1 : 0;
}
