// Session export and the evaluation request body for a long session: 500 transcript lines and 20
// full-screen screenshots. The PDF and the zip are measured beside writing the same bytes to a
// file; the evaluation body beside the same object written through QJsonDocument.
#include "evaluation.h"
#include "session_export.h"

#include <test_loop.h>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using testing_support::runTask;

namespace {

// A screen-like picture (bands of text-like strokes on a light background), so that its JPEG has
// a realistic size.
QByteArray screenshot(int seed) {
  // The picture depends on the seed alone, so the same seed draws the same pixels in each run.
  QImage img(1920, 1080, QImage::Format_RGB32);
  img.fill(QColor(245, 246, 248));
  QPainter p(&img);
  // The last row starts at 20 + 59 * 17 = 1023 and is 10 pixels high, so the rows fit in the
  // 1080-pixel height.
  for (int row = 0; row < 60; ++row) {
    const int y = 20 + row * 17;
    // Rows start between 40 and 129, and strokes are 5 to 11 wide with steps of 9 to 31. With row
    // 0 and seed 0, the first stroke covers 40 to 50 and the next starts at 40 + 9 + 280 % 23 =
    // 53.
    for (int x = 40 + (row * 37 + seed * 13) % 90; x < 1800; x += 9 + (x * 7 + row + seed) % 23)
      p.fillRect(x, y, 5 + (x + row) % 7, 10, QColor((x * 3 + seed) % 120, (y + seed) % 120, 60 + row % 90));
  }
  // Painting has to finish before the image is encoded below.
  p.end();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", 80);
  return out;
}

// Holds the one session and output directory that the benchmarks share, built once so that drawing
// and encoding screenshots stays outside the timings.
struct Fixture {
  Session session;
  QTemporaryDir dir;
  Fixture() {
    std::vector<SpeakerNode> nodes;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < 500; ++i) {
      SpeakerNode n;
      n.speaker = i % 3 == 0 ? Speaker::interviewer : i % 3 == 1 ? Speaker::candidate : Speaker::ai;
      n.text = QStringLiteral(
                   "Line %1: we moved the ledger writes behind a queue so that retries stay idempotent, "
                   "and measured the tail latency before and after the change.")
                   .arg(i);
      // Lines are 7 seconds apart, so the last falls at 499 * 7 = 3493 seconds, inside the
      // 3600-second session.
      n.timestamp = start.addSecs(i * 7);
      if (i % 25 == 0) n.images = std::vector<ImageAttachment>{{screenshot(i)}};
      if (i % 50 == 0) n.diagramSource = QStringLiteral("graph TD; A-->B%1").arg(i / 100);
      nodes.push_back(std::move(n));
    }
    session.id = QStringLiteral("bench");
    session.title = QStringLiteral("Platform loop");
    session.startTime = start;
    session.endTime = start.addSecs(3600);
    session.customPrompt = QStringLiteral("Keep answers short.");
    session.jdSummary = QStringLiteral("Backend engineer, payments.");
    session.transcript = Transcript{std::move(nodes)};
  }
  // Replaces the same file on each call. Closing flushes QFile's buffer to the system, so that
  // cost is part of the timing, but nothing forces the data onto the disk.
  void writeFile(const QByteArray& bytes) const {
    QFile f(dir.filePath("out.bin"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
  }
};
// Null until main points it at its own local, which must happen before any benchmark runs.
Fixture* fixture = nullptr;
// The exports leave their latest output here, and the file baselines write exactly these bytes.
QByteArray pdfBytes, zipBytes;

// Times the export plus the file write, so its ratio to PdfBytesToFile shows the whole cost as a
// multiple of the write alone.
void PdfExport(benchmark::State& state) {
  for (auto _ : state) {
    pdfBytes = runTask(buildSessionExport(fixture->session, SessionExportFormat::pdf, true)).bytes;
    fixture->writeFile(pdfBytes);
  }
  state.counters["bytes"] = double(pdfBytes.size());
}
// The same document without its screenshots: how much of the time the text takes.
void PdfExportTextOnly(benchmark::State& state) {
  // The result isn't kept in pdfBytes, so the baseline that follows still writes the full document
  // with screenshots.
  for (auto _ : state)
    fixture->writeFile(runTask(buildSessionExport(fixture->session, SessionExportFormat::pdf, false)).bytes);
}
void PdfBytesToFile(benchmark::State& state) {
  for (auto _ : state) fixture->writeFile(pdfBytes);
}
void ZipExport(benchmark::State& state) {
  for (auto _ : state) {
    zipBytes = runTask(buildSessionExport(fixture->session, SessionExportFormat::text, true)).bytes;
    fixture->writeFile(zipBytes);
  }
  state.counters["bytes"] = double(zipBytes.size());
}
void ZipBytesToFile(benchmark::State& state) {
  for (auto _ : state) fixture->writeFile(zipBytes);
}
void EvaluationPayload(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(buildEvaluationPayload(fixture->session));
}
// The same object through Qt's JSON classes (which sort the keys).
void EvaluationPayloadQJson(benchmark::State& state) {
  for (auto _ : state) {
    QJsonArray timeline;
    // The optional fields are dereferenced without a check. This relies on Fixture setting the
    // text and timestamp of each line, and the summary and both times of the session.
    for (const SpeakerNode& n : *fixture->session.transcript->nodes)
      timeline.append(QJsonObject{{"speaker", nameOf(n.speaker)},
                                  {"timestamp", n.timestamp->toUTC().toString(Qt::ISODateWithMs)},
                                  {"text", n.text->trimmed()}});
    const QJsonObject o{{"interviewType", "behavioral"},
                        {"captureMode", "dual_stream"},
                        {"resumeSummary", ""},
                        {"jdSummary", *fixture->session.jdSummary},
                        {"startTime", fixture->session.startTime->toUTC().toString(Qt::ISODateWithMs)},
                        {"endTime", fixture->session.endTime->toUTC().toString(Qt::ISODateWithMs)},
                        {"timeline", timeline}};
    benchmark::DoNotOptimize(QJsonDocument(o).toJson(QJsonDocument::Compact));
  }
}

// UseRealTime bases the measurement on wall-clock time, so waiting and work on other threads
// count. These options also become part of the benchmark's name, which main uses for its lookups:
// changing them here means changing the strings there.
BENCHMARK(PdfExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(PdfExportTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(PdfBytesToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ZipExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZipBytesToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(EvaluationPayload)->Unit(benchmark::kMillisecond);
BENCHMARK(EvaluationPayloadQJson)->Unit(benchmark::kMillisecond);

// Prints the usual console table and also keeps each benchmark's time by name, so that main can
// compare pairs after the run. A later run of the same name replaces the earlier one.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The adjusted time is in the unit the benchmark was registered with. Both sides of a ratio
    // therefore need the same unit, here milliseconds.
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // A platform chosen by the caller is kept; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Fixture f;
  fixture = &f;
  // The baselines write what the exports made: build each once first.
  pdfBytes = runTask(buildSessionExport(f.session, SessionExportFormat::pdf, true)).bytes;
  // Because of these two builds, a filter that selects a baseline without its export still has
  // bytes to write.
  zipBytes = runTask(buildSessionExport(f.session, SessionExportFormat::text, true)).bytes;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* label, const std::string& ours, const std::string& base, const char* limit) {
    // A benchmark left out by a filter has no entry, so its line is skipped. Without this check,
    // operator[] would insert a zero and the ratio would be meaningless.
    if (!reporter.times.count(ours) || !reporter.times.count(base)) return;
    std::printf("%-52s %9.3f vs %9.3f (ratio %.2f; limit %s)\n", label, reporter.times[ours], reporter.times[base],
                reporter.times[ours] / reporter.times[base], limit);
  };
  std::printf("\n");
  // The limit is text for the reader and isn't compared with the result. A 300 ms export beside a
  // 2 ms write would print a ratio of 150.00, while the limit applies to the 300 ms.
  ratio("PDF export, 500 lines, 20 screenshots (ms)", "PdfExport/iterations:10/real_time", "PdfBytesToFile", "400 ms");
  ratio("PDF export without screenshots (ms)", "PdfExportTextOnly/iterations:10/real_time", "PdfBytesToFile", "-");
  ratio("zip export, 500 lines, 20 screenshots (ms)", "ZipExport/real_time", "ZipBytesToFile", "100 ms");
  ratio("evaluation body, 500 lines (ms; base: QJsonDocument)", "EvaluationPayload", "EvaluationPayloadQJson", "2 ms");
  return 0;
}
