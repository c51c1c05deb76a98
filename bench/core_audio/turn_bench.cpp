// Provider result received to AudioTurn decoded on the UI loop, through the real bridge: a speech
// server on its own thread sends a final result to a running pipeline, and the time runs until the
// UI side's listener holds the decoded turn. Baseline in the same run: the same JSON parsed by the
// same protocol parser on a worker thread and the turn handed to the UI loop in-process.
// Runs under tests/support/with-pulse (bench/core_audio.sh starts it so): the pipeline captures.
#include "bench_stats.h"
#include "asr/protocol.h"
#include "native/api.h"
#include "native/core_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 300;
// Results closer together than the client's delayed acknowledgement (about 40 ms) wait in the
// server's Nagle buffer, which measures the server's socket, not us; providers send them further apart.
constexpr int kGapMs = 60;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

QByteArray result(int i) {
  return QStringLiteral(R"({"type":"Results","is_final":true,"speech_final":true,)"
                        R"("channel":{"alternatives":[{"transcript":"turn %1","confidence":0.9}]}})")
      .arg(i)
      .toUtf8();
}

using bench_support::percentile;
using bench_support::pumpUntil;

// Runs one sample: `send` starts it on another thread and stamps the start; the UI side stamps
// the end when it holds turn i. Returns the latencies in milliseconds.
std::vector<double> measure(const std::function<void(int)>& send, std::atomic<std::int64_t>& sentNs,
                            std::atomic<std::int64_t>& arrivedNs, std::atomic<int>& arrivedIndex) {
  std::vector<double> out;
  for (int i = 0; i < kSamples; ++i) {
    arrivedIndex = -1;
    send(i);
    pumpUntil([&] { return arrivedIndex.load() == i; }, 2000);
    if (arrivedIndex.load() == i) out.push_back((arrivedNs.load() - sentNs.load()) / 1e6);
    pumpUntil([] { return false; }, kGapMs);  // the loop idles between results, as in a session
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("WITH_PULSE_PID")) {
    std::printf("needs a private sound server: run bench/core_audio.sh\n");
    return 0;
  }
  QCoreApplication app(argc, argv);
  qputenv(native::CoreLib::kDevDirVariable, QCoreApplication::applicationDirPath().toUtf8());
  {
    auto init = native::CoreLib::instance().init();
    QCoro::waitFor(init);
  }

  // The speech server, on a thread of its own so that sending never waits on the UI loop.
  QThread serverThread;
  serverThread.start();
  auto* server = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
  server->moveToThread(&serverThread);
  QWebSocket* client = nullptr;  // touched on the server thread only
  std::atomic<bool> connected{false};
  quint16 port = 0;
  QMetaObject::invokeMethod(
      server,
      [&] {
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        QObject::connect(server, &QWebSocketServer::newConnection, server, [&] {
          client = server->nextPendingConnection();
          connected = true;
        });
      },
      Qt::BlockingQueuedConnection);
  qputenv("VANTRELLE_DEEPGRAM_URL", QStringLiteral("ws://127.0.0.1:%1/v1/listen").arg(port).toUtf8());

  native::PipelineHandle::Options o;
  o.system.model = native::AsrModelType::deepgram;
  o.system.key = QStringLiteral("bench");
  o.mic = o.system;
  auto pipeline = native::PipelineHandle::create(o);

  std::atomic<std::int64_t> sentNs{0}, arrivedNs{0};
  std::atomic<int> arrivedIndex{-1};
  auto sub = pipeline->startMicOnly().listen(
      [&](native::AudioTurnChunk c) {
        if (!c.turn) return;
        const std::int64_t t = nowNs();
        bool ok = false;
        const int i = c.turn->text.mid(5).toInt(&ok);
        if (ok) {
          arrivedNs = t;
          arrivedIndex = i;
        }
      },
      [](std::exception_ptr) { std::fprintf(stderr, "the turn stream failed\n"); });
  pumpUntil([&] { return connected.load(); }, 5000);
  if (!connected) {
    std::fprintf(stderr, "the pipeline did not connect\n");
    return 1;
  }
  pumpUntil([] { return false; }, 300);

  const std::vector<double> bridged = measure(
      [&](int i) {
        QMetaObject::invokeMethod(
            server,
            [&, i] {
              const QString text = QString::fromUtf8(result(i));
              sentNs = nowNs();
              client->sendTextMessage(text);
            },
            Qt::QueuedConnection);
      },
      sentNs, arrivedNs, arrivedIndex);
  pipeline->stop();

  // Baseline: the same message parsed on a worker thread and the turn posted to the UI loop.
  QObject uiContext;
  QObject worker;
  worker.moveToThread(&serverThread);
  auto parser = core::asr::makeProtocol(core::asr::Provider::deepgram);
  const std::vector<double> inProcess = measure(
      [&](int i) {
        QMetaObject::invokeMethod(
            &worker,
            [&, i] {
              const QByteArray message = result(i);
              sentNs = nowNs();
              for (const core::asr::Event& e : parser->parse(message)) {
                const QString text = QString::fromStdString(e.text);
                QMetaObject::invokeMethod(
                    &uiContext,
                    [&, text] {
                      const std::int64_t t = nowNs();
                      bool ok = false;
                      const int n = text.mid(5).toInt(&ok);
                      if (ok) {
                        arrivedNs = t;
                        arrivedIndex = n;
                      }
                    },
                    Qt::QueuedConnection);
              }
            },
            Qt::QueuedConnection);
      },
      sentNs, arrivedNs, arrivedIndex);

  QMetaObject::invokeMethod(
      &worker, [&] { delete server; }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();

  const double a = percentile(bridged, 0.5), b = percentile(inProcess, 0.5);
  std::printf(
      "provider result to AudioTurn on the UI loop: median %.3f ms, p90 %.3f ms over %zu results (target <= 5 ms: "
      "%s)\n",
      a, percentile(bridged, 0.9), bridged.size(), a <= 5.0 ? "met" : "missed");
  std::printf("same JSON parsed and handed over in-process: median %.3f ms, p90 %.3f ms over %zu; ratio %.2f\n", b,
              percentile(inProcess, 0.9), inProcess.size(), b > 0 ? a / b : 0);
  return bridged.size() == static_cast<std::size_t>(kSamples) ? 0 : 1;
}
