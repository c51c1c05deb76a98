// Resume rendering in the core (preview of a two-page draft, the PDF) against rendering a blank
// draft, and one keystroke in a review editor on the UI thread.
#include "components/resume/resume_draft.h"
#include "resume/resume_render.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Builds the compact JSON of a draft with four jobs of nine bullets each, 36 bullets in all. The
// preview, PDF and keystroke benchmarks share it and call it before their timing loops, so
// building it isn't measured.
QByteArray twoPageDraft() {
  QJsonArray jobs;
  for (int j = 0; j < 4; ++j) {
    QJsonArray bullets;
    for (int b = 0; b < 9; ++b) {
      // The relevance stays within 1 to 5 and moves by two places per bullet: job 0 gets 1, 3, 5,
      // 2, 4, then 1 again. Adding j shifts where each job starts, so the jobs don't share one
      // pattern.
      bullets.append(
          QJsonObject{{"text", QString("Led the rework of system %1.%2 so that nightly batches finish before the "
                                       "markets open, and cut the failed transfers that came with them.")
                                   .arg(j)
                                   .arg(b)},
                      {"relevance", (b * 7 + j) % 5 + 1}});
    }
    jobs.append(QJsonObject{{"role", "Staff Engineer"},
                            {"dates", "2019 – 2023"},
                            {"company", "Northwind"},
                            {"location", "Lisbon"},
                            {"bullets", bullets}});
  }
  QJsonObject o{{"name", "Ada Quill"},
                {"contact", QJsonObject{{"email", "ada@example.com"}, {"phone", "+351 555 0100"}}},
                {"summary", "Backend engineer who builds payment systems that stay up under load."},
                {"skills", QJsonArray{QJsonObject{{"label", "Languages"}, {"items", "Go, C++, SQL, Python"}}}},
                {"experience", jobs}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void BM_PreviewBlankDraft(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::resume::renderPreview("{}"));
}
void BM_PreviewTwoPageDraft(benchmark::State& state) {
  const QByteArray json = twoPageDraft();
  int dropped = 0;
  for (auto _ : state) dropped = core::resume::renderPreview(json).droppedPoints.size();
  // This is the count from the last iteration, reported beside the time to show how many points
  // the render left out.
  state.counters["dropped"] = dropped;
}
void BM_PdfBlankDraft(benchmark::State& state) {
  // The directory outlives the loop, so iterations after the first write to a path that already
  // exists.
  QTemporaryDir dir;
  for (auto _ : state) core::resume::renderPdf("{}", dir.filePath("blank.pdf"));
}
void BM_PdfTwoPageDraft(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray json = twoPageDraft();
  for (auto _ : state) core::resume::renderPdf(json, dir.filePath("resume.pdf"));
}
// What a keystroke costs the UI thread: the field's text changes and its listeners run.
void BM_ReviewKeystroke(benchmark::State& state) {
  // The input below gets a pointer into this draft. Locals are destroyed in reverse order, so
  // declaring the draft before the host keeps it alive until the host is gone.
  auto draft = ResumeDraft::fromJsonText(QString::fromUtf8(twoPageDraft()));
  QWidget host;
  QWidget* input = makeDraftInput({std::nullopt, &draft->experience[0]->bullets[0]->text, [] {}, 2}, &host);
  host.show();
  QString text = draft->experience[0]->bullets[0]->text.text();
  for (auto _ : state) {
    // The text is never reset, so iteration n sets a string n characters longer than the original
    // bullet, and a long run measures longer texts.
    text += 'x';
    draft->experience[0]->bullets[0]->text.controller()->setText(text);
    // Runs the events that the change has queued inside the timed loop, so deferred work counts
    // towards the keystroke.
    QApplication::processEvents();
  }
  (void)input;
}

BENCHMARK(BM_PreviewBlankDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewTwoPageDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfBlankDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfTwoPageDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while constructing the application, so it must be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
