// Starts a program on a private X display, waits for its first painted frame, reads its resident
// memory once idle and closes it; median over runs. The bare window and a first start of the real
// program (a fresh data directory and no account in the keyring: the sign-in page) count as
// painted when the centre of the window differs from what was there before; a returning user
// (signed in before, its account remembered in the keyring, its data directory kept) when the
// program logs that home has painted. A sound server with a microphone runs, as on a desktop, so the
// returning user, whose tour is done and whose permissions are granted, idles on home alone; a run
// where home's check opened the tour over it does not count.
#include "cloud/auth.h"
#include "cloud/cloud_app.h"
#include "dev_stack.h"
#include "modules/auth.h"
#include "platform_permissions.h"
#include "program_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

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

// Serves the dev stack, which lives in this process, while the bench waits.
void serveFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
}

constexpr const char* kTourOpened = "home check opens the tour";

// `home`: the user's home folder (empty: a fresh one); `paintedLine`: the log line that tells the
// frame is painted (empty: the window's centre changes colour).
std::optional<Sample> measure(X& x, const QString& program, const QProcessEnvironment& env, const QString& home = {},
                              const QByteArray& paintedLine = {}) {
  QTemporaryDir fresh;
  const QString homePath = home.isEmpty() ? fresh.path() : home;
  // A desktop session's runtime folder is a private tmpfs one (as /run/user/<uid>).
  QTemporaryDir runtime(QStringLiteral("/dev/shm/vantrelle-bench-XXXXXX"));
  QProcessEnvironment e = env;
  e.insert("HOME", homePath);
  if (runtime.isValid()) e.insert("XDG_RUNTIME_DIR", runtime.path());
  e.insert("XDG_DATA_HOME", homePath + "/data");
  e.insert("XDG_CONFIG_HOME", homePath + "/config");
  if (!paintedLine.isEmpty())
    e.insert("QT_LOGGING_RULES", "vantrelle.startup.info=true\nvantrelle.onboarding.info=true");
  QProcess p;
  p.setProcessEnvironment(e);
  p.setProcessChannelMode(paintedLine.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  p.start(program, {});
  if (!p.waitForStarted(5000)) return std::nullopt;
  std::optional<Sample> out;
  std::optional<uint32_t> before;
  QByteArray log;
  while (clock.elapsed() < 20000) {
    if (const std::optional<xcb_window_t> w = x.windowOf(p.processId())) {
      bool painted = false;
      if (paintedLine.isEmpty()) {
        const QPoint centre = x.geometry(*w).center();
        // The colour under the window at the moment it is mapped is what an unpainted frame shows.
        if (!before) before = x.pixel(centre);
        painted = x.pixel(centre) != *before;
      } else {
        log += p.readAll();
        painted = log.contains(paintedLine);
      }
      if (painted) {
        const double ms = clock.nsecsElapsed() / 1e6;
        serveFor(1500);  // idle
        log += p.readAll();
        if (log.contains(kTourOpened)) {
          std::fprintf(stderr, "bench_startup: home opened the tour over itself\n");
          x.close(*w);
          break;
        }
        out = Sample{ms, residentKb(p.processId())};
        x.close(*w);
        break;
      }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  if (!out && !paintedLine.isEmpty())
    std::fprintf(stderr, "bench_startup: %s was not logged\n%s\n", paintedLine.constData(), log.right(3000).constData());
  awaitExit(p);
  return out;
}

constexpr const char* kEmail = "returning@example.org";
constexpr const char* kPassword = "correct horse 1";

// Signs the account in as the program would, so that the keyring remembers it for the program's
// starts (or signs it out, so that a first start finds none); the cloud client reads the stack's
// addresses from the environment.
bool rememberAccount(bool remember) {
  try {
    if (remember)
      QCoro::waitFor(cloud::Auth::instance().signInWithEmailAndPassword(kEmail, kPassword));
    else
      QCoro::waitFor(cloud::Auth::instance().signOut());
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: the account could not sign %s: %s\n", remember ? "in" : "out", e.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A display with a window manager and compositor, a session bus with a keyring and a sound server.
  if (qEnvironmentVariableIsEmpty("BENCH_STARTUP_WRAPPED")) {
    setenv("BENCH_STARTUP_WRAPPED", "1", 1);
    std::vector<char*> args{const_cast<char*>(VANTRELLE_SUPPORT "/with-x11"),
                            const_cast<char*>(VANTRELLE_SUPPORT "/with-keyring"),
                            const_cast<char*>(VANTRELLE_SUPPORT "/with-pulse")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("bench_startup: private display wrapper");
    return 1;
  }
  QCoreApplication app(argc, argv);
  const int runs =
      qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_STARTUP_RUNS") : 11;
  const QDir bin(QCoreApplication::applicationDirPath());

  devstack::DevStack stack;
  if (!stack.start()) {
    std::fprintf(stderr, "bench_startup: the dev stack did not start\n");
    return 1;
  }
  stack.module<devstack::AuthModule>()->createAccount(kEmail, kPassword, true);
  const QMap<QString, QString> stackEnv = stack.environment();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = stackEnv.begin(); it != stackEnv.end(); ++it) env.insert(it.key(), it.value());
  for (auto it = stackEnv.begin(); it != stackEnv.end(); ++it)
    qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
  cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
  // The returning user's home folder, kept across its starts; the tour was taken, so home opens
  // no onboarding over itself.
  QTemporaryDir returning;
  testing_support::markTourTaken(returning.path(), kOnboardingFlagName);

  X x;
  // A first start finds no account in the keyring; a returning user's start finds one.
  struct Subject {
    const char* name;
    QString path;
    QString home;
    QByteArray paintedLine;
    bool remembered;
    std::vector<double> ms, rssMb;
  } subjects[] = {{"bare Qt window", bin.filePath("shell_bare_window"), {}, {}, false, {}, {}},
                  {"sign-in gate", bin.filePath("vantrelle"), {}, {}, false, {}, {}},
                  {"returning home", bin.filePath("vantrelle"), returning.path(), "gate painted home", true, {}, {}}};
  const auto start = [&](Subject& s) {
    if (s.remembered != cloud::Auth::instance().currentUser().has_value() && !rememberAccount(s.remembered))
      return std::optional<Sample>();
    return measure(x, s.path, env, s.home, s.paintedLine);
  };
  // Warm-up; the returning user's first start also makes its database.
  for (auto& s : subjects) start(s);
  for (int i = 0; i < runs; ++i) {
    for (auto& s : subjects) {
      if (auto r = start(s)) {
        s.ms.push_back(r->firstFrameMs);
        s.rssMb.push_back(r->rssKb / 1024.0);
      }
    }
  }
  for (auto& s : subjects) {
    std::printf("%-16s first frame median %7.1f ms   idle RSS median %6.1f MB   (%zu runs)\n", s.name, median(s.ms),
                median(s.rssMb), s.ms.size());
  }
  std::printf("sign-in gate / bare window:   first frame %.2fx (target <= 1.5x), idle RSS %.2fx\n",
              median(subjects[1].ms) / median(subjects[0].ms), median(subjects[1].rssMb) / median(subjects[0].rssMb));
  std::printf("returning home / bare window: first frame %.2fx (target <= 2x), idle RSS %.1f MB, %.2fx (target <= 60 MB, "
              "<= 2.2x)\n",
              median(subjects[2].ms) / median(subjects[0].ms), median(subjects[2].rssMb),
              median(subjects[2].rssMb) / median(subjects[0].rssMb));
  return subjects[1].ms.empty() || subjects[2].ms.empty() ? 1 : 0;
}
