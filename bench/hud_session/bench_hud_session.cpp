// The heads-up display's hot paths, offscreen: a recognised turn from the pipeline to the painted
// transcript, an answer chunk to the painted answer, the UI thread's share of a checkpoint of a
// session with 100 screenshots, and the resident memory after a simulated 60-minute session.
// Baselines from the same run: one repaint of the idle page, copying the image list, and the
// resident memory of the process before the session.
#include "bench_stats.h"
#include "silent_pipeline.h"
#include "app_dirs.h"
#include "components/session/active_session_card.h"
#include "object_store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using bench_support::pumpUntil;

using BenchPipeline = bench_support::SilentPipeline;

struct Page {
  QWidget window;
  std::unique_ptr<window_manager::WindowManager> wm;
  BenchPipeline* pipeline = nullptr;
  ActiveSessionCard* card = nullptr;
  std::vector<engine::StreamController<native::ChatChunk>> answers;
  std::unique_ptr<answers::LlmService> llm;
  QImage frame{1440, 900, QImage::Format_ARGB32_Premultiplied};

  explicit Page(bool withDatabase) {
    window.resize(1440, 900);
    wm = std::make_unique<window_manager::WindowManager>(&window);
    auto config = std::make_shared<LaunchConfig>(QStringLiteral("Bench"), InterviewType::technical);
    auto p = std::make_shared<BenchPipeline>();
    pipeline = p.get();
    LivePageArgs args{config, p, QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("s"), false, true, false};
    answers::LlmService::NativeCalls calls;
    calls.llmStreamPrompt = [this](const QString&, const QString&, const QStringList&, const std::optional<QString>&) {
      answers.emplace_back();
      return answers.back().stream();
    };
    llm = std::make_unique<answers::LlmService>(calls, [] { return std::optional<QString>("t"); });
    HudSession::Deps deps;
    deps.scheduler = HudScheduler::real();
    deps.native.currentMonitorMetrics = [] { return native::MonitorMetrics{0, 0, 1448, 908, 96}; };
    deps.native.setClickThroughMode = [](bool) {};
    deps.native.setHotRect = [](std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {};
    deps.native.captureScreenshot = []() -> QCoro::Task<native::Bytes> { co_return native::Bytes(); };
    window_manager::WindowManager* w = wm.get();
    deps.windowManager = [w] { return w; };
    deps.database = [withDatabase] { return withDatabase ? currentDatabase() : nullptr; };
    deps.llm = llm.get();
    card = new ActiveSessionCard(args, std::move(deps), &window);
    card->resize(1440, 900);
    window.show();
    pumpUntil([&] { return card->session().geometry().attached(); });
    pumpUntil([] { return false; }, 100);
  }
  ~Page() { delete card; }  // before the window manager and the answer service it uses
  void paint() { card->render(&frame); }
};

Page& hudPage() {
  static Page page(false);
  return page;
}

// One repaint of the page with nothing new: what every frame costs anyway.
void IdleFrameBaseline(benchmark::State& state) {
  Page& page = hudPage();
  for (auto _ : state) page.paint();
}

void TurnToPaintedTranscript(benchmark::State& state) {
  Page& page = hudPage();
  int i = 0;
  for (auto _ : state) {
    const int before = page.card->session().transcriptRevision().value();
    page.pipeline->turns.add(native::AudioTurnChunk{
        native::AudioTurn{"Interviewer", QStringLiteral("question number %1 about the cache").arg(++i), true},
        std::nullopt});
    while (page.card->session().transcriptRevision().value() == before) QCoreApplication::processEvents();
    page.paint();
  }
}

void ChunkToPaintedAnswer(benchmark::State& state) {
  Page& page = hudPage();
  page.pipeline->turns.add(
      native::AudioTurnChunk{native::AudioTurn{"Interviewer", "explain sharding", true}, std::nullopt});
  pumpUntil([] { return false; }, 50);
  engine::spawn(page.card->session().executeRequest(ResponseMode::answer));
  pumpUntil([&] { return !page.answers.empty(); });
  for (auto _ : state) {
    // Outside the timing: wait out the 50 ms throttle, so that every chunk is published.
    pumpUntil([] { return false; }, 55);
    QElapsedTimer timer;
    timer.start();
    const int before = page.card->session().answerRevision().value();
    page.answers.back().add(native::ChatChunk{QStringLiteral("word "), std::nullopt});
    while (page.card->session().answerRevision().value() == before) QCoreApplication::processEvents();
    page.paint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
  page.answers.back().close();
}

QList<QByteArray> hundredScreenshots() {
  QList<QByteArray> out;
  for (int i = 0; i < 100; ++i) out << QByteArray(300 * 1024, char('a' + i % 26));
  return out;
}

void CopyImagesBaseline(benchmark::State& state) {
  const QList<QByteArray> images = hundredScreenshots();
  for (auto _ : state) {
    QList<QByteArray> copy = images;
    benchmark::DoNotOptimize(copy.data());
  }
}

double residentMb() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

}  // namespace

BENCHMARK(IdleFrameBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnToPaintedTranscript)->Unit(benchmark::kMillisecond);
BENCHMARK(ChunkToPaintedAnswer)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();
BENCHMARK(CopyImagesBaseline)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  setAppDirsOverrides({dir.path(), dir.path() + "/docs", {}});
  const double baselineMb = residentMb();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // The UI thread's share of one checkpoint with 100 screenshots queued, against copying the list.
  {
    auto opening = openObjectStoreForUser(std::nullopt);
    ObjectDatabase db = QCoro::waitFor(std::move(opening));
    Page page(true);
    HudSession& s = page.card->session();
    for (int i = 0; i < 500; ++i)
      page.pipeline->turns.add(
          native::AudioTurnChunk{native::AudioTurn{i % 2 ? "Candidate" : "Interviewer",
                                                   QStringLiteral("turn %1 of the long session").arg(i), true},
                                 std::nullopt});
    pumpUntil([] { return false; }, 200);
    for (const QByteArray& image : hundredScreenshots()) const_cast<QList<QByteArray>&>(s.queuedImages()).append(image);
    QElapsedTimer t;
    double best = 1e9, copyBest = 1e9;
    for (int i = 0; i < 20; ++i) {
      t.start();
      s.checkpointSession();
      best = std::min(best, t.nsecsElapsed() / 1e6);
      t.start();
      QList<QByteArray> copy = s.queuedImages();
      copyBest = std::min(copyBest, t.nsecsElapsed() / 1e6);
      pumpUntil([] { return false; }, 100);
    }
    std::printf(
        "checkpoint with 100 screenshots, UI thread: %.3f ms (limit 2 ms); copying the image list: %.4f ms; ratio "
        "%.1f\n",
        best, copyBest, best / std::max(copyBest, 1e-6));
    std::fflush(stdout);

    // A simulated 60-minute session: a turn every 5 s, an answer of 2,000 characters every minute,
    // 100 screenshots of 300 KB, checkpoints after every answer.
    const QString answer = QString(2000, QChar('x'));
    for (int minute = 0; minute < 60; ++minute) {
      for (int k = 0; k < 12; ++k)
        page.pipeline->turns.add(native::AudioTurnChunk{
            native::AudioTurn{"Interviewer",
                              QStringLiteral("minute %1 turn %2 talking about systems").arg(minute).arg(k), true},
            std::nullopt});
      pumpUntil([] { return false; }, 5);
      const std::size_t before = page.answers.size();
      engine::spawn(s.executeRequest(ResponseMode::answer));
      pumpUntil([&] { return page.answers.size() > before; });
      if (page.answers.size() > before) {
        page.answers.back().add(native::ChatChunk{answer, std::nullopt});
        page.answers.back().close();
      }
      pumpUntil([&] { return !s.busy(); });
    }
    pumpUntil([] { return false; }, 500);
    const double sessionMb = residentMb();
    std::printf(
        "resident memory: %.1f MB after a 60-minute session with 100 screenshots (limit 200 MB); "
        "%.1f MB before it (the bare process); ratio %.2f\n",
        sessionMb, baselineMb, sessionMb / std::max(baselineMb, 1.0));
  }
  QCoreApplication::processEvents();
  return 0;
}
