// Capture-to-socket latency and CPU of the two-channel pipeline, against parec reading the same
// monitor. Runs under tests/support/with-pulse (bench/core_audio.sh starts it so):
//   latency: an impulse is written into the output while parec records the same monitor; the
//            time until the speech server receives the first loud frame, against the time until
//            parec prints it. The playback path into the null sink delays both alike, so the
//            difference is what capture and streaming add on top of the sound server's delivery.
//   cpu:     process CPU time over 10 s of a running pipeline in silence and while a voice plays
//            into both devices, against two parec processes recording the same two devices
//            through windows of the same kind, asked for the 100 ms the pipeline reads in (at its
//            default parec reads about 2 s at a time, printed beside); and the busiest threads.
#include "bench_stats.h"
#include "thread_cpu.h"
#include "asr/pipeline.h"
#include "modules/speech.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <vector>

namespace {

using bench_support::cpuSeconds;

// Writes 0.2 s of full-scale square wave into the output through pacat at its lowest latency.
QElapsedTimer playImpulse() {
  QByteArray pcm(16000 * 2 / 5, 0);
  auto* s = reinterpret_cast<qint16*>(pcm.data());
  for (int i = 0; i < pcm.size() / 2; ++i) s[i] = (i / 20) % 2 ? 30000 : -30000;
  QProcess pacat;
  pacat.start("pacat",
              {"--playback", "-d", "vsink", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=5"});
  pacat.waitForStarted();
  QElapsedTimer t;
  t.start();
  pacat.write(pcm);
  pacat.closeWriteChannel();
  pacat.waitForFinished();
  return t;
}

using bench_support::median;

constexpr int kCpuWindowMs = 10000;

// CPU seconds a live process has used so far (the scheduler's count, exact for a quiet recorder).
double cpuOf(qint64 pid) {
  double total = 0;
  const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(dir + "/" + tid + "/schedstat");
    if (f.open(QIODevice::ReadOnly)) total += f.readAll().split(' ').value(0).toDouble() / 1e9;
  }
  return total;
}

using bench_support::threadSeconds;

// While it lives (and `playing`), a voice plays into both devices, line after line, as a call's
// two sides would, at the latency a call's player uses.
class Player {
 public:
  explicit Player(bool playing) {
    if (!playing) return;
    const QString line = dir_.filePath("line.wav");
    QProcess::execute("espeak-ng", {"-s", "150", "-w", line, "tell me about your last project"});
    // Its own process group, so that the players it started end with it.
    loop_.start("setsid", {"sh", "-c",
                           "while :; do paplay --latency-msec=30 -d vsink \"$0\" & paplay --latency-msec=30 -d "
                           "vmic_sink \"$0\"; wait; sleep 0.3; done",
                           line});
    loop_.waitForStarted();
  }
  ~Player() {
    if (loop_.state() == QProcess::NotRunning) return;
    ::kill(-pid_t(loop_.processId()), SIGTERM);
    loop_.waitForFinished();
  }

 private:
  QTemporaryDir dir_;
  QProcess loop_;
};
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("WITH_PULSE_PID")) {
    std::printf("needs a private sound server: run bench/core_audio.sh\n");
    return 0;
  }
  QCoreApplication app(argc, argv);
  // A bare speech server that timestamps the first loud frame of each connection.
  QWebSocketServer server("bench", QWebSocketServer::NonSecureMode);
  server.listen(QHostAddress::LocalHost, 0);
  QElapsedTimer* clock = nullptr;
  double arrivedMs = -1;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    QWebSocket* ws = server.nextPendingConnection();
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, [&](const QByteArray& data) {
      const auto* s = reinterpret_cast<const qint16*>(data.constData());
      for (int i = 0; i < data.size() / 2; ++i)
        if (std::abs(int(s[i])) > 20000 && clock && arrivedMs < 0) arrivedMs = clock->nsecsElapsed() / 1e6;
    });
  });
  qputenv("VANTRELLE_DEEPGRAM_URL", QString("ws://127.0.0.1:%1/v1/listen").arg(server.serverPort()).toUtf8());

  core::asr::PipelineConfig cfg;
  cfg.system.key = "bench";
  cfg.mic.key = "bench";
  core::asr::Pipeline pipeline(cfg);
  pipeline.start([](const core::asr::Turn&) {}, [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); },
                 {}, false);
  auto spin = [&](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) app.processEvents(QEventLoop::AllEvents, 5);
  };
  spin(500);

  // One impulse at a time, each `silenceMs` after the last (and a little more each run, so that the
  // impulses fall at other points of the channels' reading rounds): its arrival at the speech
  // server against parec's delivery of the same impulse.
  struct Latency {
    std::vector<double> ours, parec, extra;
  };
  auto impulses = [&](int runs, int silenceMs) {
    Latency out;
    for (int run = 0; run < runs; ++run) {
      if (silenceMs > 0) spin(silenceMs + run * 97);
      QProcess rec;
      rec.start("parec",
                {"-d", "vsink.monitor", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=20"});
      rec.waitForStarted();
      spin(300);
      rec.readAllStandardOutput();
      arrivedMs = -1;
      QElapsedTimer t = playImpulse();
      clock = &t;
      double seen = -1;
      while ((seen < 0 || arrivedMs < 0) && t.elapsed() < 2000) {
        app.processEvents(QEventLoop::AllEvents, 1);
        rec.waitForReadyRead(1);
        const QByteArray d = rec.readAllStandardOutput();
        const auto* s = reinterpret_cast<const qint16*>(d.constData());
        for (int i = 0; i < d.size() / 2 && seen < 0; ++i)
          if (std::abs(int(s[i])) > 20000) seen = t.nsecsElapsed() / 1e6;
      }
      clock = nullptr;
      rec.kill();
      rec.waitForFinished();
      if (arrivedMs >= 0) out.ours.push_back(arrivedMs);
      if (seen >= 0) out.parec.push_back(seen);
      if (arrivedMs >= 0 && seen >= 0) out.extra.push_back(arrivedMs - seen);
    }
    return out;
  };
  const Latency talk = impulses(9, 0);
  const double a = median(talk.ours), b = median(talk.parec);
  std::printf(
      "capture to provider socket: median %.1f ms over %zu runs; parec of the same monitor, same impulse %.1f ms; "
      "ratio %.2f\n",
      a, talk.ours.size(), b, b > 0 ? a / b : 0);
  std::printf("capture to provider socket beyond parec's delivery: median %+.1f ms (target <= 60 ms)\n",
              median(talk.extra));
  // After a long silence the channels read in long blocks (audio/pulse.h): the first sound waits
  // for the next of them.
  const Latency afterSilence = impulses(7, 4000);
  std::printf(
      "the same, each impulse after 4 s of silence: median %+.1f ms, worst %+.1f ms beyond parec over %zu runs\n",
      median(afterSilence.extra),
      afterSilence.extra.empty() ? 0.0 : *std::max_element(afterSilence.extra.begin(), afterSilence.extra.end()),
      afterSilence.extra.size());

  // CPU of both channels streaming, in silence and while a player plays into both devices, against
  // two parec processes recording the same two devices through the same windows. The speech
  // server of this bench runs on the main thread, so the figure is given per thread as well.
  const auto parecWindow = [&](bool playing, bool live) {
    Player player(playing);
    QProcess systemRec, micRec;
    for (auto [rec, device] : {std::pair{&systemRec, "vsink.monitor"}, std::pair{&micRec, "vmic"}}) {
      rec->setStandardOutputFile("/dev/null");
      QStringList args{"-d", device, "--rate=16000", "--channels=1", "--format=s16le"};
      if (live) args << "--latency-msec=100";
      rec->start("parec", args);
      rec->waitForStarted();
    }
    QThread::msleep(500);
    const double before = cpuOf(systemRec.processId()) + cpuOf(micRec.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(kCpuWindowMs);
    const double used = cpuOf(systemRec.processId()) + cpuOf(micRec.processId()) - before;
    const double share = used / (wall.nsecsElapsed() / 1e9);
    for (QProcess* rec : {&systemRec, &micRec}) rec->terminate();
    for (QProcess* rec : {&systemRec, &micRec}) rec->waitForFinished();
    return share;
  };
  const auto ourWindow = [&](bool playing, QString* threads, QString* wakeUps) {
    Player player(playing);
    spin(500);
    const auto before = threadSeconds();
    const auto runsBefore = bench_support::threadWakeUps();
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(kCpuWindowMs, &app, &QCoreApplication::quit);
    app.exec();  // idle on the loop, as the program would be
    const double seconds = wall.nsecsElapsed() / 1e9;
    *threads = bench_support::busiestThreads(before, threadSeconds(), seconds);
    *wakeUps = bench_support::busiestThreads(runsBefore, bench_support::threadWakeUps(), seconds, 5, 0.05, "/s");
    return (cpuSeconds() - c0) / seconds;
  };
  QString silentThreads, speechThreads, silentWakeUps, speechWakeUps;
  const double silent = ourWindow(false, &silentThreads, &silentWakeUps);
  const double speech = ourWindow(true, &speechThreads, &speechWakeUps);
  pipeline.stop();
  const double parecSilent = parecWindow(false, true);
  const double parecSpeech = parecWindow(true, true);
  const double parecDefaultSilent = parecWindow(false, false);
  const double parecDefaultSpeech = parecWindow(true, false);
  const auto report = [](const char* what, double ours, double parec) {
    const double ratio = parec > 0 ? ours / parec : 0;
    std::printf(
        "cpu of a running two-channel pipeline, %s: %.2f %% of one core (target <= 1.0 %% and <= 4x parec) "
        "%s; parec of the two devices at 100 ms %.2f %%; ratio %.2f\n",
        what, ours * 100, ours <= 0.01 && ratio <= 4 ? "ok" : "OVER", parec * 100, ratio);
  };
  report("silence", silent, parecSilent);
  report("speech", speech, parecSpeech);
  std::printf("parec of the two devices at its default latency: silence %.2f %%, speech %.2f %%\n",
              parecDefaultSilent * 100, parecDefaultSpeech * 100);
  std::printf("threads in silence: %s\nthreads in speech: %s\n", qPrintable(silentThreads), qPrintable(speechThreads));
  std::printf("wake-ups in silence: %s\nwake-ups in speech: %s\n", qPrintable(silentWakeUps),
              qPrintable(speechWakeUps));
  return 0;
}
