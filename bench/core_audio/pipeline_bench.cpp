// Capture-to-socket latency and CPU of the two-channel pipeline, against parec reading the same
// monitor. Runs under tests/support/with-pulse (bench/core_audio.sh starts it so):
//   latency: an impulse is written into the output while parec records the same monitor; the
//            time until the speech server receives the first loud frame, against the time until
//            parec prints it. The playback path into the null sink delays both alike, so the
//            difference is what capture and streaming add on top of the sound server's delivery.
//   cpu:     process CPU time over 10 s of a running pipeline in silence, against two parec
//            processes recording the same two devices for the same time.
#include "bench_stats.h"
#include "asr/pipeline.h"
#include "modules/speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

using bench_support::cpuSeconds;
// CPU of the children reaped so far; exact, where /proc ticks round a quiet parec down to zero.
double childrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

  std::vector<double> ours, parec, extra;
  for (int run = 0; run < 9; ++run) {
    QProcess rec;
    rec.start("parec", {"-d", "vsink.monitor", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=20"});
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
    if (arrivedMs >= 0) ours.push_back(arrivedMs);
    if (seen >= 0) parec.push_back(seen);
    if (arrivedMs >= 0 && seen >= 0) extra.push_back(arrivedMs - seen);
    spin(300);
  }
  const double a = median(ours), b = median(parec);
  std::printf(
      "capture to provider socket: median %.1f ms over %zu runs; parec of the same monitor, same impulse %.1f ms; "
      "ratio %.2f\n",
      a, ours.size(), b, b > 0 ? a / b : 0);
  std::printf("capture to provider socket beyond parec's delivery: median %+.1f ms (target <= 60 ms)\n", median(extra));

  // CPU over 10 s of both channels streaming, against parec of one monitor for 10 s.
  const double c0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);
  app.exec();  // idle on the loop, as the program would be
  const double ourCpu = (cpuSeconds() - c0) / (wall.nsecsElapsed() / 1e9);
  pipeline.stop();
  // Baseline: parec recording the same two devices at once, for as long.
  const double before = childrenCpuSeconds();
  QProcess systemRec, micRec;
  for (auto [rec, device] : {std::pair{&systemRec, "vsink.monitor"}, std::pair{&micRec, "vmic"}}) {
    rec->setStandardOutputFile("/dev/null");
    rec->start("parec", {"-d", device, "--rate=16000", "--channels=1", "--format=s16le"});
    rec->waitForStarted();
  }
  QElapsedTimer parecWall;
  parecWall.start();
  QThread::sleep(10);
  for (QProcess* rec : {&systemRec, &micRec}) rec->terminate();
  for (QProcess* rec : {&systemRec, &micRec}) rec->waitForFinished();
  const double parecCpu = (childrenCpuSeconds() - before) / (parecWall.nsecsElapsed() / 1e9);
  const double ratio = parecCpu > 0 ? ourCpu / parecCpu : 0;
  std::printf(
      "cpu of a running two-channel pipeline: %.2f %% of one core (target <= 1.0 %% and <= 4x parec) %s; parec of the "
      "two devices %.2f %%; ratio %.2f\n",
      ourCpu * 100, ourCpu <= 0.01 && ratio <= 4 ? "ok" : "OVER", parecCpu * 100, ratio);
  return 0;
}
