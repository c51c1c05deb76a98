// Capture-to-socket latency and CPU of the two-channel pipeline, against parec reading the same
// monitor. Runs under tests/support/with-pulse (scripts/bench starts it so):
//   latency: an impulse is written into the output; the time until the stand-in speech server
//            receives the first loud frame, against the time until parec prints it.
//   cpu:     process CPU time over 10 s of a running pipeline, against parec for the same time.
#include "asr/pipeline.h"
#include "modules/speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds(qint64 pid) {
  QFile f(QString("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return (parts.value(13).toDouble() + parts.value(14).toDouble()) / sysconf(_SC_CLK_TCK);
}

// Writes 0.2 s of full-scale square wave into the output through pacat at its lowest latency.
QElapsedTimer playImpulse() {
  QByteArray pcm(16000 * 2 / 5, 0);
  auto* s = reinterpret_cast<qint16*>(pcm.data());
  for (int i = 0; i < pcm.size() / 2; ++i) s[i] = (i / 20) % 2 ? 30000 : -30000;
  QProcess pacat;
  pacat.start("pacat", {"--playback", "-d", "vsink", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=5"});
  pacat.waitForStarted();
  QElapsedTimer t;
  t.start();
  pacat.write(pcm);
  pacat.closeWriteChannel();
  pacat.waitForFinished();
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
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
  pipeline.start([](const core::asr::Turn&) {}, [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); }, {}, false);
  auto spin = [&](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) app.processEvents(QEventLoop::AllEvents, 5);
  };
  spin(500);

  std::vector<double> ours, parec;
  for (int run = 0; run < 7; ++run) {
    arrivedMs = -1;
    QElapsedTimer t = playImpulse();
    clock = &t;
    while (arrivedMs < 0 && t.elapsed() < 2000) app.processEvents(QEventLoop::AllEvents, 1);
    clock = nullptr;
    if (arrivedMs >= 0) ours.push_back(arrivedMs);
    spin(300);

    QProcess rec;
    rec.start("parec", {"-d", "vsink.monitor", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=20"});
    rec.waitForStarted();
    spin(300);
    rec.readAllStandardOutput();
    QElapsedTimer p = playImpulse();
    double seen = -1;
    while (seen < 0 && p.elapsed() < 2000) {
      rec.waitForReadyRead(1);
      const QByteArray d = rec.readAllStandardOutput();
      const auto* s = reinterpret_cast<const qint16*>(d.constData());
      for (int i = 0; i < d.size() / 2 && seen < 0; ++i)
        if (std::abs(int(s[i])) > 20000) seen = p.nsecsElapsed() / 1e6;
    }
    rec.kill();
    rec.waitForFinished();
    if (seen >= 0) parec.push_back(seen);
  }
  const double a = median(ours), b = median(parec);
  std::printf("capture to provider socket: median %.1f ms over %zu runs; parec of the same monitor %.1f ms; ratio %.2f\n", a,
              ours.size(), b, b > 0 ? a / b : 0);

  // CPU over 10 s of both channels streaming, against parec of one monitor for 10 s.
  const double c0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);
  app.exec();  // idle on the loop, as the program would be
  const double ourCpu = (cpuSeconds() - c0) / (wall.nsecsElapsed() / 1e9);
  pipeline.stop();
  QProcess rec;
  rec.setStandardOutputFile("/dev/null");
  rec.start("parec", {"-d", "vsink.monitor", "--rate=16000", "--channels=1", "--format=s16le"});
  rec.waitForStarted();
  QThread::sleep(10);
  const double parecCpu = childCpuSeconds(rec.processId()) / 10.0;
  rec.kill();
  rec.waitForFinished();
  std::printf("cpu of a running two-channel pipeline: %.2f %% of one core; parec of one monitor %.2f %%; ratio %.2f\n",
              ourCpu * 100, parecCpu * 100, parecCpu > 0 ? ourCpu / parecCpu : 0);
  return 0;
}
