// Speed of the core's backend link: first answer event on the wire to the first piece handled on
// the UI loop (baseline: the same request made with a bare Qt Network client in the same run),
// text of a 20-page PDF, and a Word export of 500 lines with 20 screenshots.
#include "bench_stats.h"
#include "documents/document_text.h"
#include "export/docx_export.h"
#include "http_server.h"
#include "llm/answer_stream.h"
#include "proxy/backend_client.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// Written on the relay's thread and read on the UI thread, hence atomic. It holds raw ticks of the
// steady clock, which both threads share, so the two readings can be subtracted. Each request
// resets it to 0 before it is sent.
std::atomic<Clock::rep> firstWrite{0};
// Keyed by label: main() looks the series up by the same literals, and operator[] turns a misspelt
// key into an empty series without complaint.
std::map<std::string, std::vector<double>> samples;  // milliseconds per run

// An answer relay on its own thread: after a short pause it writes the first event and notes when.
class Relay {
 public:
  Relay() {
    thread_.start();
    anchor_.moveToThread(&thread_);
    // The thread must already be running and own the anchor, or this blocking call would never
    // return. Because it blocks, base_ is filled in before the constructor ends.
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          server_ = new devstack::HttpServer();
          server_->routeStream("POST", "/v1/llm/stream", [](const devstack::HttpRequest&, const auto& start) {
            devstack::StreamResponder* out = start(200, "text/event-stream");
            // The responder is the timer's context object, so the callback is dropped if the
            // responder is destroyed during the 5 ms.
            QTimer::singleShot(5, out, [out] {
              // Stamped before the write, so the cost of sending the event is part of the measured
              // latency.
              firstWrite = Clock::now().time_since_epoch().count();
              out->write("data: {\"choices\":[{\"delta\":{\"content\":\"Hello\"}}]}\n\n");
              out->write("data: [DONE]\n\n");
              out->finish();
            });
          });
          server_->listen();
          base_ = server_->baseUrl().toStdString();
        },
        Qt::BlockingQueuedConnection);
  }
  ~Relay() {
    // The server is deleted on the thread that made it, while that thread's event loop still runs.
    // After quit() nothing would run this lambda and the blocking call would hang.
    QMetaObject::invokeMethod(
        &anchor_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  const std::string& base() const { return base_; }

 private:
  QThread thread_;
  QObject anchor_;
  devstack::HttpServer* server_ = nullptr;
  std::string base_;
};

Relay* relay = nullptr;

double sinceFirstWriteMs() {
  // Rebuilds a duration from the stored ticks. With nanosecond ticks, a stamp of 2,000,000 and a
  // present reading of 3,500,000 give 1.5 ms.
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch() - Clock::duration(firstWrite.load()))
      .count();
}

void BM_FirstChunkOnUiLoop(benchmark::State& state) {
  core::proxy::BackendClient backend(relay->base());
  for (auto _ : state) {
    firstWrite = 0;
    // Stays negative until a piece has been handled, which is how a failed request is told apart
    // after the loop.
    double latency = -1;
    QEventLoop loop;
    std::thread worker([&] {
      core::llm::ChatCallbacks cb;
      // Later deltas return early, so each request yields one latency, that of its first piece.
      bool posted = false;
      cb.onDelta = [&](std::string) {
        if (posted) return;
        posted = true;
        // The bridge posts each item to the UI loop; the piece counts once that loop runs it.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
              latency = sinceFirstWriteMs();
              // This quit runs from a queued call, so inside exec(). Called straight from the
              // worker, it could come before exec() had started and be lost.
              loop.quit();
            },
            Qt::QueuedConnection);
      };
      // An error also ends the loop, leaving latency at -1, so the failure is reported below
      // instead of waiting forever.
      cb.onError = [&](std::string) {
        QMetaObject::invokeMethod(
            qApp, [&] { loop.quit(); }, Qt::QueuedConnection);
      };
      core::llm::streamPrompt(backend, "bench-token", "{\"kind\":\"answer\"}", {}, std::nullopt, cb);
    });
    loop.exec();
    // The worker holds references to this iteration's locals, so it must end before they go out of
    // scope.
    worker.join();
    if (latency < 0) {
      state.SkipWithError("no piece arrived");
      break;
    }
    samples["first chunk"].push_back(latency);
    // Manual time is given in seconds: 2.5 ms becomes 0.0025.
    state.SetIterationTime(latency / 1000.0);
  }
}

void BM_BareQtBaseline(benchmark::State& state) {
  // One manager serves all the iterations, so its setup is not repeated for each request.
  QNetworkAccessManager nam;
  const QUrl url(QString::fromStdString(relay->base() + "/v1/llm/stream"));
  for (auto _ : state) {
    firstWrite = 0;
    double latency = -1;
    QEventLoop loop;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(request, QByteArray("{\"request\":{}}"));
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
      // readyRead may fire again for later data; only the first arrival counts.
      if (latency < 0) latency = sinceFirstWriteMs();
      loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Drops whatever is left of the stream. If this emits finished, the connected quit is
    // harmless, as the loop has already stopped.
    reply->abort();
    reply->deleteLater();
    samples["bare Qt"].push_back(latency);
    state.SetIterationTime(std::max(latency, 0.0) / 1000.0);
  }
}

std::string pdfPath;
void makePdf(const QString& path) {
  QPdfWriter writer(path);
  QPainter painter(&writer);
  painter.setFont(QFont("DejaVu Sans", 10));
  // A fiftieth of the page height: at 14000 units a line takes 280, and the 45th baseline lies at
  // 12600, leaving a tenth of the page free.
  const int lineHeight = writer.height() / 50;
  for (int page = 0; page < 20; ++page) {
    // The writer starts with a page open, so asking for one at page 0 would make 21.
    if (page) writer.newPage();
    for (int line = 0; line < 45; ++line)
      painter.drawText(QPointF(0, (line + 1) * lineHeight),
                       QStringLiteral("Page %1 line %2: designed and shipped distributed services in Go and C++.")
                           .arg(page + 1)
                           .arg(line + 1));
  }
}

// A 20-page resume exported by an office suite (subset fonts), and the same length written by
// Qt's PDF writer (a whole CID font per document, the slow case for text extraction).
void pdfText(benchmark::State& state, const std::string& path, const char* name) {
  for (auto _ : state) {
    const auto start = Clock::now();
    auto text = core::documents::extractDocumentText(path);
    benchmark::DoNotOptimize(text);
    // Read before the text goes out of scope, so freeing it is not timed.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples[name].push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
}
void BM_PdfText20Pages(benchmark::State& state) {
  pdfText(state, VANTRELLE_BENCH_DATA "/core_backend/resume-20-pages.pdf", "pdf 20 pages");
}
void BM_PdfText20PagesQtWriter(benchmark::State& state) { pdfText(state, pdfPath, "pdf 20 pages qt"); }

std::vector<core::docx::ExportNode> exportNodes() {
  std::vector<core::docx::ExportNode> nodes;
  QImage shot(1920, 1080, QImage::Format_RGB32);
  QPainter p(&shot);
  // A new QImage has undefined pixels, so the whole picture is filled first.
  p.fillRect(shot.rect(), QColor(30, 30, 36));
  p.setPen(Qt::white);
  p.setFont(QFont("DejaVu Sans Mono", 18));
  for (int y = 0; y < 40; ++y)
    p.drawText(20, 30 + y * 26,
               QStringLiteral("for (int i = 0; i < n; ++i) total += values[i] * weights[i]; // %1").arg(y));
  p.end();
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  shot.save(&buffer, "JPEG", 80);
  const std::vector<std::uint8_t> image(jpeg.begin(), jpeg.end());
  for (int i = 0; i < 500; ++i) {
    core::docx::ExportNode node{i % 2 ? "CANDIDATE" : "INTERVIEWER",
                                "This is line " + std::to_string(i) +
                                    " of the interview, about queues, caches and the trade-offs between them.",
                                {}};
    if (i % 25 == 0) node.images.push_back(image);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void BM_DocxExport500Lines20Shots(benchmark::State& state) {
  // Built once outside the loop, so drawing and encoding the screenshot stay out of the export's
  // time.
  const auto nodes = exportNodes();
  const std::vector<core::docx::ExportBlock> blocks = {{"Instructions", "Be brief."},
                                                       {"Job Description", "Backend engineer."}};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto bytes = core::docx::buildDocxExport("Bench session", "Dec 16, 2026 • 9:00 AM   •   42m 0s   •   500 messages",
                                             blocks, nodes);
    benchmark::DoNotOptimize(bytes);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples["docx 500 lines 20 shots"].push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
}

using bench_support::median;
}  // namespace

// Manual time makes the report use the latencies set in the loops. The fixed count stops the
// library from choosing its own through trial runs, which would also add to the samples.
BENCHMARK(BM_BareQtBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FirstChunkOnUiLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PdfText20Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PdfText20PagesQtWriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DocxExport500Lines20Shots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed. A value already
  // set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  pdfPath = dir.filePath("twenty.pdf").toStdString();
  makePdf(QString::fromStdString(pdfPath));
  // Declared after the application and so destroyed before it. The benchmarks use the pointer
  // unchecked, so it is set before they run.
  Relay r;
  relay = &r;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double baseline = median(samples["bare Qt"]);
  const double chunk = median(samples["first chunk"]);
  const double pdf = median(samples["pdf 20 pages"]);
  const double pdfQt = median(samples["pdf 20 pages qt"]);
  const double docx = median(samples["docx 500 lines 20 shots"]);
  // Budgets are only printed: going over one does not change the exit code.
  std::printf("\nmedian first event on the wire -> first piece on the UI loop: %.3f ms (budget 5 ms)\n", chunk);
  std::printf("median bare Qt Network, same request, first bytes on the UI loop: %.3f ms\n", baseline);
  // Without a positive baseline the ratio prints as 0.00 instead of dividing by zero. A chunk of
  // 0.6 ms over 0.4 ms prints 1.50.
  std::printf("ratio to baseline: %.2f\n", baseline > 0 ? chunk / baseline : 0.0);
  std::printf("median text of a 20-page PDF: %.2f ms (budget 150 ms; %.2f of budget)\n", pdf, pdf / 150.0);
  std::printf("median text of 20 pages written by Qt's PDF writer (whole CID font): %.2f ms (%.2f of budget)\n", pdfQt,
              pdfQt / 150.0);
  std::printf("median Word export, 500 lines, 20 screenshots: %.2f ms (budget 300 ms; %.2f of budget)\n", docx,
              docx / 300.0);
  return 0;
}
