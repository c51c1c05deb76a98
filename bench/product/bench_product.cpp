// The real program as a child process on a private display, sound server and keyring, against the
// dev stack, driven as a user would: its resident memory idle on home after signing in, the CPU
// of a live session listening on both channels (in silence and while both sides speak), and its
// resident memory through a long session compressed in time: rounds of an interviewer question
// and a candidate reply spoken into the two sinks, five screenshots taken with the hot key and an
// answer asked about them, until the session holds 50 screenshots. Baseline: the bare Qt window of
// bench/shell, measured the same way in the same run; for the listening CPU, two parec processes
// recording the same two devices at the 100 ms the program reads in, in silence and while the
// same lines play. The lines spoken in the speech window are counted against the final turns the
// program logged for them.
// Knobs: BENCH_PRODUCT_CPU_MS (each CPU window, 30 s), BENCH_PRODUCT_SCREENSHOTS (50),
// BENCH_PRODUCT_SESSION_ONLY (skip the bare window and home), BENCH_PRODUCT_PERF (profile prefix),
// BENCH_PRODUCT_PERF_HZ (its sampling rate, 499 a second).
#include "program_process.h"
#include "thread_cpu.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/speech.h"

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
#include <QSet>
#include <QStandardPaths>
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

// The share of one core some processes used together over `ms` while the loop runs `during` (or
// just waits): what their threads added, from the scheduler's own count in nanoseconds (the clock
// ticks of /proc/<pid>/stat round a quiet recorder down to nothing). Counted thread by thread, so
// that one that ends in between does not take all it did before off the total (addedBetween);
// -1 when one of them is gone.
double cpuPercent(const QList<qint64>& pids, int ms, const std::function<void(QDeadlineTimer)>& during = {}) {
  auto read = [&] {
    std::vector<bench_support::ThreadReadings> out;
    for (qint64 pid : pids) out.push_back(bench_support::threadSeconds(QString::number(pid)));
    return out;
  };
  const auto before = read();
  QElapsedTimer wall;
  wall.start();
  QDeadlineTimer deadline(ms);
  if (during) during(deadline);
  while (!deadline.hasExpired()) spin(50);
  const auto after = read();
  double total = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (before[i].empty() || after[i].empty()) return -1;
    total += bench_support::addedBetween(before[i], after[i]);
  }
  return total / (wall.nsecsElapsed() / 1e9) * 100;
}
double cpuPercent(qint64 pid, int ms, const std::function<void(QDeadlineTimer)>& during = {}) {
  return cpuPercent(QList<qint64>{pid}, ms, during);
}

bench_support::ThreadReadings threadCpu(qint64 pid) { return bench_support::threadSeconds(QString::number(pid)); }
using bench_support::busiestThreads;

// With BENCH_PRODUCT_PERF=<prefix>, records where a process spends its CPU while it lives, into
// <prefix>-<what>.data, for `perf report`.
class Profile {
 public:
  Profile(qint64 pid, const char* what) {
    const QString prefix = qEnvironmentVariable("BENCH_PRODUCT_PERF");
    if (prefix.isEmpty()) return;
    const int hz = qEnvironmentVariableIntValue("BENCH_PRODUCT_PERF_HZ");
    perf_.start("perf", {"record", "-F", QString::number(hz > 0 ? hz : 499), "--call-graph", "dwarf,16384", "-o",
                         prefix + "-" + what + ".data", "-p", QString::number(pid)});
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
  QSet<QString> unrecognisable;  // files the stand-in's recogniser makes nothing of, even read whole
};

// One line spoken in a CPU window and whether the program logged a final turn for it.
struct Spoken {
  QString file;
  bool candidate = false;
  bool heard = false;
  double speechSeconds = 0;  // speech the speech service received while the line was said
  int before = 0;            // final turns of its speaker logged when it began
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
  // The stand-in recognises with pocketsphinx against the spoken lines as its grammar; a line it
  // cannot get from the file itself is never heard, whatever the program does.
  if (QStandardPaths::findExecutable("pocketsphinx_continuous").isEmpty()) return v;
  QStringList alternatives;
  for (const QString& line : q + a) alternatives << "( " + line + " )";
  const QString grammar = QDir(dir).filePath("lines.gram");
  QFile g(grammar);
  if (!g.open(QIODevice::WriteOnly)) return v;
  g.write("#JSGF V1.0;\ngrammar phrases;\npublic <s> = " + alternatives.join(" | ").toUtf8() + " ;\n");
  g.close();
  for (const QString& file : v.questions + v.replies) {
    const QString pcm = file + ".16k.wav";
    QProcess::execute("sox", {file, "-r", "16000", "-c", "1", "-b", "16", pcm, "pad", "0.3", "0.3"});
    QProcess ps;
    ps.start("pocketsphinx_continuous", {"-infile", pcm, "-jsgf", grammar, "-logfn", "/dev/null"});
    ps.waitForFinished(30000);
    if (ps.readAllStandardOutput().trimmed().isEmpty()) v.unrecognisable.insert(file);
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
  double parecSilentCpu = -1;  // two parec processes recording the same two devices
  double parecSpeakingCpu = -1;
  // The same two asked for 100 ms of latency: what the program reads in, as a live transcript needs.
  double parecLiveSilentCpu = -1;
  double parecLiveSpeakingCpu = -1;
  std::vector<Spoken> spoken;
  QSet<QString> unrecognisable;
  long sessionStartRssKb = -1;
  long sessionPeakKb = -1;
  long sessionEndRssKb = -1;
  long homeAfterRssKb = -1;
  int rounds = 0, screenshotsTaken = 0, storedScreenshots = -1, storedLines = -1, finalTurns = 0, answers = 0;
  double sessionSeconds = 0;
  QString silentThreads, speakingThreads, silentWakeUps, speakingWakeUps;
  int storedSessions = -1;
};

class Bench {
 public:
  Bench() : voice_(renderVoice(wav_.path())) { f.unrecognisable = voice_.unrecognisable; }

  // The baseline of the listening figures: parec recording the two devices the session listens
  // to (the system-audio monitor and the microphone), in silence and while the same lines play,
  // asked for the 100 ms the program reads in. By default parec asks the server for its large
  // fragments instead, about two seconds of sound a read, which no live transcript can wait for;
  // those figures are printed beside.
  void parecListening(int cpuMs) {
    for (const bool live : {false, true}) {
      QProcess system, mic;
      for (auto [p, device] : {std::pair{&system, "vsink.monitor"}, std::pair{&mic, "vmic"}}) {
        p->setStandardOutputFile(QProcess::nullDevice());
        QStringList args{"-d", device, "--rate=16000", "--channels=1", "--format=s16le"};
        if (live) args << "--latency-msec=100";
        p->start("parec", args);
        if (!p->waitForStarted(5000)) return;
      }
      spin(2000);
      const QList<qint64> pids{system.processId(), mic.processId()};
      (live ? f.parecLiveSilentCpu : f.parecSilentCpu) = cpuPercent(pids, cpuMs);
      (live ? f.parecLiveSpeakingCpu : f.parecSpeakingCpu) =
          cpuPercent(pids, cpuMs, [&](QDeadlineTimer deadline) { speakUntil(deadline, nullptr, nullptr); });
      system.terminate();
      mic.terminate();
      system.waitForFinished(5000);
      mic.waitForFinished(5000);
    }
  }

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
    const auto runsBefore = bench_support::threadWakeUps(QString::number(pid));
    std::optional<Profile> profile;
    profile.emplace(pid, "silence");
    QElapsedTimer window;
    window.start();
    f.silentCpu = cpuPercent(pid, cpuMs);
    const double silentSeconds = window.nsecsElapsed() / 1e9;
    profile.reset();
    f.silentThreads = busiestThreads(threadsBefore, threadCpu(pid), silentSeconds);
    f.silentWakeUps =
        busiestThreads(runsBefore, bench_support::threadWakeUps(QString::number(pid)), silentSeconds, 6, 0.05, "/s");
    const auto speakingBefore = threadCpu(pid);
    const auto speakingRunsBefore = bench_support::threadWakeUps(QString::number(pid));
    profile.emplace(pid, "speech");
    window.restart();
    f.speakingCpu =
        cpuPercent(pid, cpuMs, [&](QDeadlineTimer deadline) { speakUntil(deadline, program.get(), &f.spoken); });
    // Over the same window as the total, which ends with the last line spoken.
    const double speakingSeconds = window.nsecsElapsed() / 1e9;
    f.speakingThreads = busiestThreads(speakingBefore, threadCpu(pid), speakingSeconds);
    f.speakingWakeUps = busiestThreads(speakingRunsBefore, bench_support::threadWakeUps(QString::number(pid)),
                                       speakingSeconds, 6, 0.05, "/s");
    // A line counts as heard when a final turn of its speaker came before that speaker's next
    // line began; the last lines of the window get a few more seconds.
    spin(5000);
    for (std::size_t i = 0; i < f.spoken.size(); ++i) {
      Spoken& line = f.spoken[i];
      int after = heardCount(*program, line.candidate);
      for (std::size_t j = i + 1; j < f.spoken.size(); ++j)
        if (f.spoken[j].candidate == line.candidate) {
          after = f.spoken[j].before;
          break;
        }
      line.heard = after > line.before;
    }
    profile.reset();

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

  static int heardCount(Program& program, bool candidate) {
    return program.count(candidate ? "final turn Candidate" : "final turn Interviewer");
  }

  // Plays the lines in turn until the deadline, a question into the system-audio sink and a reply
  // into the microphone's, 1.5 s apart; with a program, notes for each line the final turns of its
  // speaker logged so far and the speech the speech service got while it played.
  void speakUntil(QDeadlineTimer deadline, Program* program, std::vector<Spoken>* spoken) {
    auto* speech = stack_.module<devstack::SpeechModule>();
    for (int i = 0; !deadline.hasExpired(); ++i) {
      Spoken line;
      line.candidate = i % 2;
      line.file = (line.candidate ? voice_.replies : voice_.questions)[(i / 2) % voice_.questions.size()];
      line.before = program ? heardCount(*program, line.candidate) : 0;
      const double received = speech ? speech->speechSeconds() : 0;
      play(line.candidate ? "vmic_sink" : "vsink", line.file);
      spin(1500);
      if (!program) continue;
      line.speechSeconds = speech ? speech->speechSeconds() - received : 0;
      spoken->push_back(line);
    }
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

// A listening figure beside its target and beside the two parec processes of the same run.
void listenRow(const char* what, double value, double target, double parec, double maxRatio) {
  const double ratio = parec > 0 && value >= 0 ? value / parec : -1;
  const bool ok = value >= 0 && value <= target && ratio >= 0 && ratio <= maxRatio;
  std::printf(
      "%-44s %9.2f %%    target <= %6.1f %%  and <= %.0fx parec  %-4s  parec x2 at 100 ms %6.2f %%  ratio %.2fx\n",
      what, value, target, maxRatio, ok ? "ok" : "OVER", parec, ratio);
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
  bench.parecListening(cpuMs);
  if (qEnvironmentVariableIsEmpty("BENCH_PRODUCT_SESSION_ONLY")) {
    bench.bareWindow(cpuMs);
    bench.homeIdle(cpuMs);
  }
  bench.session(cpuMs, screenshots);
  const Figures& f = bench.f;

  std::printf("\nvantrelle against the dev stack on a private display (release build); bare = bare Qt window\n");
  row("RSS idle on home after sign-in", mb(f.homeRssKb), "MB", 120, mb(f.bareRssKb));
  row("RSS peak, session with screenshots", mb(f.sessionPeakKb), "MB", 200, mb(f.bareRssKb));
  listenRow("CPU listening, both channels, silence", f.silentCpu, 1.0, f.parecLiveSilentCpu, 4);
  listenRow("CPU listening, both channels, speech", f.speakingCpu, 1.0, f.parecLiveSpeakingCpu, 4);
  std::printf(
      "\nalso: CPU idle on home %.2f %%; RSS at session start %.1f MB, after the last round %.1f MB, on home after"
      " End %.1f MB; bare window RSS %.1f MB, CPU %.2f %% (CPU windows of %d s)\n",
      f.homeCpu, mb(f.sessionStartRssKb), mb(f.sessionEndRssKb), mb(f.homeAfterRssKb), mb(f.bareRssKb), f.bareCpu,
      cpuMs / 1000);
  int heard = 0;
  QStringList missed;
  for (const Spoken& line : f.spoken) {
    if (line.heard) {
      ++heard;
      continue;
    }
    missed << QStringLiteral("%1 into the %2 (%3)")
                  .arg(QFileInfo(line.file).fileName(), line.candidate ? "microphone" : "system audio",
                       line.speechSeconds <= 0 ? QStringLiteral("no speech of it reached the speech service")
                       : f.unrecognisable.contains(line.file)
                           ? QStringLiteral("the speech service got %1 s of speech; its recogniser makes nothing of "
                                            "this line even from the file")
                                 .arg(line.speechSeconds, 0, 'f', 1)
                           : QStringLiteral("the speech service got %1 s of speech and recognised no final turn")
                                 .arg(line.speechSeconds, 0, 'f', 1));
  }
  std::printf("turns heard while speaking: %d of %zu lines%s%s\n", heard, f.spoken.size(),
              missed.isEmpty() ? " (all)" : "; missed: ", qPrintable(missed.join("; ")));
  std::printf("two parec at their default latency (about 2 s a read): silence %.2f %%, speech %.2f %%\n",
              f.parecSilentCpu, f.parecSpeakingCpu);
  std::printf("busiest threads listening in silence: %s\n", qPrintable(f.silentThreads));
  std::printf("busiest threads listening to speech: %s\n", qPrintable(f.speakingThreads));
  std::printf("wake-ups listening in silence: %s\n", qPrintable(f.silentWakeUps));
  std::printf("wake-ups listening to speech: %s\n", qPrintable(f.speakingWakeUps));
  std::printf(
      "session simulated: %d rounds in %.0f s (each: a question into the system-audio sink, a reply into the"
      " microphone, up to 5 screenshots by hot key, an answer asked); %d final turns, %d answers; %d screenshots"
      " taken, %d stored in %d session(s) with %d transcript lines\n",
      f.rounds, f.sessionSeconds, f.finalTurns, f.answers, f.screenshotsTaken, f.storedScreenshots, f.storedSessions,
      f.storedLines);
  const bool ok = f.homeRssKb > 0 && f.sessionPeakKb > 0 && f.silentCpu >= 0 && f.speakingCpu >= 0;
  return ok ? 0 : 1;
}
