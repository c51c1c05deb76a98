// The real program as a child process on a private display, sound server and keyring, against the
// dev stack, driven as a user would: its resident memory idle on home after signing in, the CPU
// of a live session listening on both channels (in silence and while both sides speak), and its
// resident memory through a long session compressed in time: rounds of an interviewer question
// and a candidate reply spoken into the two sinks, five screenshots taken with the hot key and an
// answer asked about them, until the session holds 50 screenshots. Baseline: the bare Qt window of
// bench/shell, measured the same way in the same run.
// Knobs: BENCH_PRODUCT_CPU_MS (each CPU window, 30 s), BENCH_PRODUCT_SCREENSHOTS (50),
// BENCH_PRODUCT_SESSION_ONLY (skip the bare window and home), BENCH_PRODUCT_PERF (profile prefix).
#include "program_process.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"

#include "app_dirs.h"
#include "object_store.h"
#include "platform_permissions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::spin;
using testing_support::waitUntil;
using X = testing_support::XDisplay;
using Program = testing_support::ProgramProcess;

constexpr char kEmail[] = "ada@example.org";

int envInt(const char* name, int fallback) {
  const int v = qEnvironmentVariableIntValue(name);
  return v > 0 ? v : fallback;
}

// User plus system CPU time of a process (all its threads), in seconds.
double cpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  // Fields after the command name, which may hold spaces: state is field 3, utime 14, stime 15.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The share of one core a process used over `ms` while the loop runs `during` (or just waits).
double cpuPercent(qint64 pid, int ms, const std::function<void(QDeadlineTimer)>& during = {}) {
  const double before = cpuSeconds(pid);
  QElapsedTimer wall;
  wall.start();
  QDeadlineTimer deadline(ms);
  if (during) during(deadline);
  while (!deadline.hasExpired()) spin(50);
  return (cpuSeconds(pid) - before) / (wall.nsecsElapsed() / 1e9) * 100;
}

// CPU seconds of each thread of a process, by thread name.
std::map<QString, double> threadCpu(qint64 pid) {
  std::map<QString, double> out;
  for (const QString& tid :
       QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
    QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) continue;
    out[QString::fromUtf8(comm.readAll().trimmed())] +=
        (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
  }
  return out;
}

// "name 1.2 %, ..." for the threads that used the most of one core between two readings.
QString busiestThreads(const std::map<QString, double>& before, const std::map<QString, double>& after,
                       double seconds) {
  std::vector<std::pair<double, QString>> used;
  for (const auto& [name, s] : after) {
    const auto it = before.find(name);
    used.emplace_back((s - (it == before.end() ? 0 : it->second)) / seconds * 100, name);
  }
  std::sort(used.rbegin(), used.rend());
  QStringList parts;
  for (size_t i = 0; i < used.size() && i < 5; ++i)
    if (used[i].first > 0) parts << QStringLiteral("%1 %2 %").arg(used[i].second).arg(used[i].first, 0, 'f', 2);
  return parts.join(QStringLiteral(", "));
}

// With BENCH_PRODUCT_PERF=<prefix>, records where a process spends its CPU while it lives, into
// <prefix>-<what>.data, for `perf report`.
class Profile {
 public:
  Profile(qint64 pid, const char* what) {
    const QString prefix = qEnvironmentVariable("BENCH_PRODUCT_PERF");
    if (prefix.isEmpty()) return;
    perf_.start("perf", {"record", "-F", "499", "-g", "-o", prefix + "-" + what + ".data", "-p", QString::number(pid)});
    perf_.waitForStarted();
  }
  ~Profile() {
    if (perf_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(perf_.processId()), SIGINT);
    perf_.waitForFinished(20000);
  }

 private:
  QProcess perf_;
};

double mb(long kb) { return kb / 1024.0; }

// Plays a sound file into a sink without holding up the loop (the dev stack lives on it).
bool play(const QString& sink, const QString& file) {
  QProcess p;
  p.start("paplay", {"--latency-msec=30", "-d", sink, file});
  if (!p.waitForStarted(5000)) return false;
  waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
  return p.exitCode() == 0;
}

void xdo(const QStringList& args) { QProcess::execute("xdotool", args); }

// Resident memory sampled every 200 ms while it runs; keeps the peak.
class RssWatch {
 public:
  explicit RssWatch(qint64 pid) {
    QObject::connect(&timer_, &QTimer::timeout,
                     [this, pid] { peakKb = std::max(peakKb, testing_support::residentKb(pid)); });
    timer_.start(200);
  }
  long peakKb = 0;

 private:
  QTimer timer_;
};

struct Voice {
  QStringList questions, replies;
};

// Renders the spoken lines once, so the run plays files and speaks at the same pace every time.
Voice renderVoice(const QString& dir) {
  const QStringList q = {"tell me about your last project", "how would you scale the database",
                         "what happens when a node fails", "how do you keep the cache consistent",
                         "walk me through the write path"};
  const QStringList a = {"we moved the billing service to a queue", "i would shard by customer and add replicas",
                         "the leader steps down and a follower takes over",
                         "writes go through and the cache is invalidated",
                         "the request lands on the gateway then the primary"};
  Voice v;
  for (int i = 0; i < q.size(); ++i) {
    v.questions << QDir(dir).filePath(QString("q%1.wav").arg(i));
    v.replies << QDir(dir).filePath(QString("a%1.wav").arg(i));
    QProcess::execute("espeak-ng", {"-s", "150", "-w", v.questions.last(), q[i]});
    QProcess::execute("espeak-ng", {"-s", "150", "-w", v.replies.last(), a[i]});
  }
  return v;
}

struct Figures {
  long bareRssKb = -1;
  double bareCpu = -1;
  long homeRssKb = -1;
  double homeCpu = -1;
  double silentCpu = -1;
  double speakingCpu = -1;
  long sessionStartRssKb = -1;
  long sessionPeakKb = -1;
  long sessionEndRssKb = -1;
  long homeAfterRssKb = -1;
  int rounds = 0, screenshotsTaken = 0, storedScreenshots = -1, storedLines = -1, finalTurns = 0, answers = 0;
  double sessionSeconds = 0;
  QString silentThreads, speakingThreads;
  int storedSessions = -1;
};

class Bench {
 public:
  Bench() : voice_(renderVoice(wav_.path())) {}

  bool startStack() {
    if (!stack_.start()) return false;
    auto* auth = stack_.module<devstack::AuthModule>();
    if (!auth) return false;
    uid_ = auth->createAccount(kEmail, "correct horse 1", true);
    return true;
  }

  void bareWindow(int cpuMs) {
    QProcess p;
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath("shell_bare_window"), {});
    if (!p.waitForStarted(5000)) return;
    std::optional<xcb_window_t> w;
    waitUntil([&] { return (w = x_.windowOf(p.processId())).has_value(); }, 20000);
    spin(3000);
    f.bareRssKb = testing_support::residentKb(p.processId());
    f.bareCpu = cpuPercent(p.processId(), cpuMs);
    if (w) x_.close(*w);
    testing_support::awaitExit(p);
  }

  void homeIdle(int cpuMs) {
    QTemporaryDir home;
    std::unique_ptr<Program> program = signIn(home.path(), {});
    if (!program) return;
    if (!program->waitFor("gate shows home", 30000)) return fail(*program, "home did not show");
    spin(5000);  // the dashboard has loaded what it shows
    f.homeCpu = cpuPercent(program->process.processId(), cpuMs);
    f.homeRssKb = testing_support::residentKb(program->process.processId());
    quit(*program);
  }

  void session(int cpuMs, int screenshots) {
    QTemporaryDir home;
    std::unique_ptr<Program> program = signIn(home.path(), "Backend loop");
    if (!program) return;
    if (!program->waitFor("hud boxes", 40000)) return fail(*program, "the session did not open");
    const qint64 pid = program->process.processId();
    QElapsedTimer sessionClock;
    sessionClock.start();
    spin(3000);
    f.sessionStartRssKb = testing_support::residentKb(pid);
    const auto threadsBefore = threadCpu(pid);
    std::optional<Profile> profile;
    profile.emplace(pid, "silence");
    f.silentCpu = cpuPercent(pid, cpuMs);
    profile.reset();
    f.silentThreads = busiestThreads(threadsBefore, threadCpu(pid), cpuMs / 1000.0);
    const auto speakingBefore = threadCpu(pid);
    profile.emplace(pid, "speech");
    f.speakingCpu = cpuPercent(pid, cpuMs, [&](QDeadlineTimer deadline) {
      for (int i = 0; !deadline.hasExpired(); ++i) {
        play(i % 2 ? "vmic_sink" : "vsink",
             (i % 2 ? voice_.replies : voice_.questions)[(i / 2) % voice_.questions.size()]);
        spin(1500);
      }
    });
    profile.reset();
    f.speakingThreads = busiestThreads(speakingBefore, threadCpu(pid), cpuMs / 1000.0);

    RssWatch watch(pid);
    for (int round = 0; f.screenshotsTaken < screenshots; ++round) {
      const int n = int(round % voice_.questions.size());
      speak(*program, "vsink", voice_.questions[n], "final turn Interviewer");
      speak(*program, "vmic_sink", voice_.replies[n], "final turn ");
      for (int i = 0; i < 5 && f.screenshotsTaken < screenshots; ++i) {
        xdo({"key", "alt+s"});
        ++f.screenshotsTaken;
        spin(1200);  // past the cooldown, the display hidden and shown again
      }
      const int finished = program->count("answer finished");
      xdo({"key", "alt+a"});
      if (!waitUntil([&] { return program->count("answer finished") > finished; }, 60000))
        return fail(*program, "an answer did not finish");
      ++f.rounds;
    }
    spin(3000);
    f.sessionSeconds = sessionClock.elapsed() / 1000.0;
    f.sessionPeakKb = watch.peakKb;
    f.sessionEndRssKb = testing_support::residentKb(pid);
    f.finalTurns = program->count("final turn ");
    f.answers = program->count("answer finished");

    const QRect end = program->box("hudEnd");
    testing_support::clickAt(end.center());
    if (!program->waitFor("session saved", 30000)) return fail(*program, "the session was not saved");
    program->waitFor("window restored", 10000);
    spin(5000);
    f.homeAfterRssKb = testing_support::residentKb(pid);
    quit(*program);
    countStored(home.path(), uid_);
  }

  Figures f;

 private:
  // Starts the program in `home` and signs in, unless it is still signed in from the run before
  // (the account's token is kept in the keyring, which the runs share).
  std::unique_ptr<Program> signIn(const QString& home, const QString& devSession) {
    testing_support::markTourTaken(home, kOnboardingFlagName);
    auto env = stack_.environment();
    if (!devSession.isEmpty()) env.insert("VANTRELLE_DEV_SESSION", devSession);
    auto program = std::make_unique<Program>(env, home);
    std::optional<xcb_window_t> w;
    const auto logged = [&](const char* line) { return program->readLog().contains(line); };
    if (!waitUntil([&] { return (w = x_.windowOf(program->process.processId())).has_value(); }, 30000) ||
        !waitUntil([&] { return logged("gate shows home") || logged("face signIn "); }, 30000)) {
      fail(*program, "neither the sign-in page nor home showed");
      return nullptr;
    }
    window_ = *w;
    if (waitUntil([&] { return logged("gate shows home"); }, 3000)) return program;
    window_ = *w;
    spin(300);
    xdo({"type", "--delay", "5", kEmail});
    const QRegularExpressionMatch at =
        QRegularExpression("password=(\\d+),(\\d+)").match(QString::fromUtf8(program->readLog()));
    if (!at.hasMatch()) {
      fail(*program, "the sign-in page logged no password field");
      return nullptr;
    }
    testing_support::clickAt(x_.geometry(window_).topLeft() + QPoint(at.captured(1).toInt(), at.captured(2).toInt()));
    xdo({"type", "--delay", "5", "correct horse 1"});
    xdo({"key", "Return"});
    return program;
  }

  // Speaks a line until the program logs one more `heard` line (a loaded player can underrun).
  void speak(Program& program, const QString& sink, const QString& file, const QByteArray& heard) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int before = program.count(heard);
      play(sink, file);
      if (waitUntil([&] { return program.count(heard) > before; }, 10000)) return;
    }
    std::fprintf(stderr, "bench_product: %s spoken into %s was not heard\n", qPrintable(QFileInfo(file).fileName()),
                 qPrintable(sink));
  }

  void quit(Program& program) {
    x_.close(window_);
    if (!program.process.waitForFinished(20000)) program.process.kill();
    program.process.waitForFinished(5000);
  }

  void fail(Program& program, const char* what) {
    std::fprintf(stderr, "bench_product: %s\n%s\n", what, program.readLog().right(4000).constData());
  }

  void countStored(const QString& home, const QString& uid) {
    setAppDirsOverrides({.appData = home + "/data/com.tovrin.vantrelle", .documents = {}, .rename = {}});
    const std::vector<Session> sessions =
        testing_support::runTask([](QString uid) -> QCoro::Task<std::vector<Session>> {
          ObjectDatabase db = co_await openObjectStoreForUser(uid);
          auto read = db->readTxn([](objectdb::Txn& txn) { return txn.getAll<Session>(); });
          std::vector<Session> out = co_await std::move(read);
          co_await resetObjectStoreForTesting();
          co_return out;
        }(uid));
    setAppDirsOverrides({});
    f.storedSessions = int(sessions.size());
    f.storedScreenshots = 0;
    f.storedLines = 0;
    for (const Session& s : sessions) {
      if (!s.transcript || !s.transcript->nodes) continue;
      for (const SpeakerNode& n : *s.transcript->nodes) {
        ++f.storedLines;
        if (n.images) f.storedScreenshots += int(n.images->size());
      }
    }
  }

  QTemporaryDir wav_;
  Voice voice_;
  devstack::DevStack stack_;
  QString uid_;
  X x_;
  xcb_window_t window_ = 0;
};

void row(const char* what, double value, const char* unit, double target, double bare) {
  char ratio[32] = "-";
  if (bare > 0 && value >= 0) std::snprintf(ratio, sizeof ratio, "%.2fx", value / bare);
  std::printf("%-44s %9.2f %-3s  target <= %6.1f %-3s %-4s  bare %8.2f %-3s  ratio %s\n", what, value, unit, target,
              unit, value >= 0 && value <= target ? "ok" : "OVER", bare, unit, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  // A display with a window manager and compositor, a sound server with the two sinks and a keyring.
  if (qEnvironmentVariableIsEmpty("BENCH_PRODUCT_WRAPPED")) {
    setenv("BENCH_PRODUCT_WRAPPED", "1", 1);
    std::vector<char*> args{const_cast<char*>(VANTRELLE_SUPPORT "/with-x11"),
                            const_cast<char*>(VANTRELLE_SUPPORT "/with-pulse"),
                            const_cast<char*>(VANTRELLE_SUPPORT "/with-keyring")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("bench_product: private display wrapper");
    return 1;
  }
  // The recogniser listens for the lines the run speaks, as the session tests do.
  qputenv("VANTRELLE_DEVSTACK_SPEECH_PHRASES",
          "tell me about your last project|how would you scale the database|what happens when a node fails|"
          "how do you keep the cache consistent|walk me through the write path|we moved the billing service to a queue|"
          "i would shard by customer and add replicas|the leader steps down and a follower takes over|"
          "writes go through and the cache is invalidated|the request lands on the gateway then the primary");
  QApplication app(argc, argv);
  const int cpuMs = envInt("BENCH_PRODUCT_CPU_MS", 30000);
  const int screenshots = envInt("BENCH_PRODUCT_SCREENSHOTS", 50);
  Bench bench;
  if (!bench.startStack()) {
    std::fprintf(stderr, "bench_product: the dev stack did not start\n");
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("BENCH_PRODUCT_SESSION_ONLY")) {
    bench.bareWindow(cpuMs);
    bench.homeIdle(cpuMs);
  }
  bench.session(cpuMs, screenshots);
  const Figures& f = bench.f;

  std::printf("\nvantrelle against the dev stack on a private display (release build); bare = bare Qt window\n");
  row("RSS idle on home after sign-in", mb(f.homeRssKb), "MB", 120, mb(f.bareRssKb));
  row("RSS peak, session with screenshots", mb(f.sessionPeakKb), "MB", 200, mb(f.bareRssKb));
  row("CPU listening, both channels, silence", f.silentCpu, "%", 3, f.bareCpu);
  row("CPU listening, both channels, speech", f.speakingCpu, "%", 3, f.bareCpu);
  std::printf(
      "\nalso: CPU idle on home %.2f %%; RSS at session start %.1f MB, after the last round %.1f MB, on home after"
      " End %.1f MB; bare window RSS %.1f MB, CPU %.2f %% (CPU windows of %d s)\n",
      f.homeCpu, mb(f.sessionStartRssKb), mb(f.sessionEndRssKb), mb(f.homeAfterRssKb), mb(f.bareRssKb), f.bareCpu,
      cpuMs / 1000);
  std::printf("busiest threads listening in silence: %s\n", qPrintable(f.silentThreads));
  std::printf("busiest threads listening to speech: %s\n", qPrintable(f.speakingThreads));
  std::printf(
      "session simulated: %d rounds in %.0f s (each: a question into the system-audio sink, a reply into the"
      " microphone, up to 5 screenshots by hot key, an answer asked); %d final turns, %d answers; %d screenshots"
      " taken, %d stored in %d session(s) with %d transcript lines\n",
      f.rounds, f.sessionSeconds, f.finalTurns, f.answers, f.screenshotsTaken, f.storedScreenshots, f.storedSessions,
      f.storedLines);
  const bool ok = f.homeRssKb > 0 && f.sessionPeakKb > 0 && f.silentCpu >= 0 && f.speakingCpu >= 0;
  return ok ? 0 : 1;
}
