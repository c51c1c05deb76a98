// Starts a program, watches the X display until its window shows its first painted frame,
// reads its resident memory once idle, and closes it; median over runs, ratio to a bare window.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

// All three channels must be below 0x40 (64). The panel colour 24, 24, 27 passes, while one
// brighter channel, as in 24, 24, 90, is enough to fail.
bool isDark(uint32_t rgb) { return (rgb >> 16 & 0xff) < 0x40 && (rgb >> 8 & 0xff) < 0x40 && (rgb & 0xff) < 0x40; }

struct Sample {
  double firstFrameMs;
  long rssKb;
};

// Gives nullopt when the program does not start within 5 s or its window's centre is not dark
// within 20 s; the caller then drops that run. The clock starts before the process does, so
// launching counts towards the first frame.
std::optional<Sample> measure(X& x, const QString& program) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  clock.start();
  p.start(program, {});
  if (!p.waitForStarted(5000)) return std::nullopt;
  std::optional<Sample> out;
  while (clock.elapsed() < 20000) {
    // The window may not exist yet, so it is looked up afresh on each pass, about 200 µs apart.
    const std::optional<xcb_window_t> w = x.windowOf(p.processId());
    if (w && isDark(x.pixel(x.geometry(*w).center()))) {
      // Taken before the one-second pause, which therefore stays out of the figure. The memory
      // must be read before the window is closed, while the process still runs.
      const double ms = clock.nsecsElapsed() / 1e6;
      QThread::msleep(1000);  // idle
      out = Sample{ms, residentKb(p.processId())};
      x.close(*w);
      break;
    }
    QThread::usleep(200);
  }
  awaitExit(p);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::runOnPrivateDisplay("BENCH_SHELL_ON_X11", VANTRELLE_WITH_X11, argc, argv);
  QCoreApplication app(argc, argv);
  // Unset, non-numeric, zero and negative values all fall back to 11 runs.
  const int runs =
      qEnvironmentVariableIntValue("BENCH_SHELL_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_SHELL_RUNS") : 11;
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
  // The subjects take turns within a round, so a slow spell of the machine falls on both. A failed
  // run adds to neither vector, which keeps ms and rssMb the same length.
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
  // Relies on the order of the array: 0 is the baseline, 1 the real program.
  const double startRatio = median(subjects[1].ms) / median(subjects[0].ms);
  const double rssRatio = median(subjects[1].rssMb) / median(subjects[0].rssMb);
  std::printf("vantrelle / bare window: cold start %.2fx (target <= 300 ms), idle RSS %.2fx (target <= 100 MB)\n",
              startRatio, rssRatio);
  // Fails only when the real program gave no sample; a missed target still exits with 0.
  return subjects[1].ms.empty() ? 1 : 0;
}
