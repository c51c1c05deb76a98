// The heads-up display's hot paths, offscreen: a recognised turn from the pipeline to the painted
// transcript, an answer chunk to the painted answer, the UI thread's share and the whole time of a
// checkpoint of a session with 200 turns and 100 screenshots, and the resident memory of three
// 60-minute sessions compressed in time, one after another. Baselines from the same run: one
// repaint of the idle page, copying the image list, a checkpoint of the same session without
// screenshots, and the resident memory of the process before the first session.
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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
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
    calls.llmStreamPrompt = [this](const QString&, const QString&, const QStringList&,
                                   const std::optional<QString>& model) {
      if (model) {  // the screen-text extraction: nothing read, at once
        engine::StreamController<native::ChatChunk> none;
        none.close();
        return none.stream();
      }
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

// Made at first use and gone before the application object (main resets it).
std::unique_ptr<Page> sharedPage;
Page& hudPage() {
  if (!sharedPage) sharedPage = std::make_unique<Page>(false);
  return *sharedPage;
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

// Where the process's resident memory is: all of it, the part that is no mapped file (heap, stacks,
// pixel buffers), the database file mapped by SQLite, the heap in use (what objects still hold) and
// the free heap the allocator keeps.
struct Memory {
  double residentMb = 0, anonymousMb = 0, databaseMb = 0, heapUsedMb = 0, heapFreeMb = 0;
};

double kbLine(const QByteArray& line) { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble(); }

Memory memoryNow(const QString& databaseFile) {
  Memory m;
  QFile rollup("/proc/self/smaps_rollup");
  if (rollup.open(QIODevice::ReadOnly))
    for (const QByteArray& line : rollup.readAll().split('\n')) {
      if (line.startsWith("Rss:")) m.residentMb = kbLine(line) / 1024;
      if (line.startsWith("Anonymous:")) m.anonymousMb = kbLine(line) / 1024;
    }
  QFile maps("/proc/self/smaps");
  if (!databaseFile.isEmpty() && maps.open(QIODevice::ReadOnly)) {
    bool inDatabase = false;
    static const QRegularExpression range(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    for (const QByteArray& line : maps.readAll().split('\n')) {
      if (range.match(QString::fromLatin1(line.left(40))).hasMatch())
        inDatabase = line.endsWith(databaseFile.toUtf8());
      else if (inDatabase && line.startsWith("Rss:"))
        m.databaseMb += kbLine(line) / 1024;
    }
  }
  const struct mallinfo2 heap = mallinfo2();
  m.heapUsedMb = double(heap.uordblks + heap.hblkhd) / (1024 * 1024);
  m.heapFreeMb = double(heap.fordblks) / (1024 * 1024);
  return m;
}

double residentMb() { return memoryNow({}).residentMb; }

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
  sharedPage.reset();

  auto opening = openObjectStoreForUser(std::nullopt);
  ObjectDatabase db = QCoro::waitFor(std::move(opening));
  // One checkpoint of a session with 200 turns, with and without 100 screenshots: the UI thread's
  // share (taking the snapshot and picking what is new) and the whole write.
  {
    struct Figures {
      double uiMs = 1e9, wholeMs = 1e9;
    };
    auto measure = [&](bool withScreenshots) {
      Page page(true);
      HudSession& s = page.card->session();
      for (int i = 0; i < 200; ++i)
        page.pipeline->turns.add(
            native::AudioTurnChunk{native::AudioTurn{i % 2 ? "Candidate" : "Interviewer",
                                                     QStringLiteral("turn %1 of the long session").arg(i), true},
                                   std::nullopt});
    pumpUntil([] { return false; }, 200);
      if (withScreenshots)
        for (const QByteArray& image : hundredScreenshots())
          const_cast<QList<QByteArray>&>(s.queuedImages()).append(image);
      SessionCheckpoints& checkpoints = s.core().checkpoints();
      // The first write stores the screenshots; the ones after it are what a running session pays.
      pumpUntil([&] { return checkpoints.written() > 0; }, 100);
      checkpoints.writeSoon();
      pumpUntil([&] { return checkpoints.written() >= 2; });
      Figures f;
      QElapsedTimer t;
      for (int i = 0; i < 15; ++i) {
        const int before = checkpoints.written();
        t.start();
        checkpoints.writeSoon();
        f.uiMs = std::min(f.uiMs, t.nsecsElapsed() / 1e6);
        pumpUntil([&] { return checkpoints.written() > before; });
        f.wholeMs = std::min(f.wholeMs, t.nsecsElapsed() / 1e6);
      }
      return f;
    };
    const Figures none = measure(false);
    const Figures hundred = measure(true);
    std::printf(
        "checkpoint of 200 turns and 100 screenshots: UI thread %.3f ms (limit 1 ms), whole write %.2f ms; "
        "without screenshots: UI thread %.3f ms, whole write %.2f ms; ratio of the writes %.2f\n",
        hundred.uiMs, hundred.wholeMs, none.uiMs, none.wholeMs, hundred.wholeMs / std::max(none.wholeMs, 1e-6));
    std::fflush(stdout);
  }

  // Three 60-minute sessions compressed in time, one after another: 200 turns, 50 screenshots of
  // 300 KB, 30 answers of 2,000 characters of which 10 carry a diagram, a checkpoint after every
  // answer, then End. Resident memory at the peak, and after each session's page is gone.
  {
    pumpUntil([] { return false; }, 300);
    const QString file = db->filePath();
    const Memory home = memoryNow(file);
    std::vector<Memory> afterEnd;
    double peakMb = home.residentMb;
    for (int run = 0; run < 3; ++run) {
      auto page = std::make_unique<Page>(true);
      HudSession& s = page->card->session();
      int turn = 0, shot = 0;
      for (int answer = 0; answer < 30; ++answer) {
        for (int k = 0; k < 7 && turn < 200; ++k, ++turn)
          page->pipeline->turns.add(native::AudioTurnChunk{
              native::AudioTurn{"Interviewer", QStringLiteral("turn %1 talking about systems").arg(turn), true},
              std::nullopt});
        while (shot < (answer + 1) * 50 / 30) {
          const_cast<QList<QByteArray>&>(s.queuedImages()).append(QByteArray(300 * 1024, char('a' + shot % 26)));
          ++shot;
        }
        pumpUntil([] { return false; }, 5);
        const std::size_t before = page->answers.size();
        engine::spawn(s.executeRequest(ResponseMode::answer));
        pumpUntil([&] { return page->answers.size() > before; });
        if (page->answers.size() > before) {
          QString text = QString(2000, QChar('x'));
          if (answer % 3 == 0)
            text += QStringLiteral("\n```mermaid\nflowchart LR\n  A%1 --> B%1\n  B%1 --> C%1\n```\n").arg(answer);
          page->answers.back().add(native::ChatChunk{text, std::nullopt});
          page->answers.back().close();
        }
        pumpUntil([&] { return !s.busy(); });
        const int written = s.core().checkpoints().written();
        s.core().checkpoints().writeSoon();
        pumpUntil([&] { return s.core().checkpoints().written() > written; });
        peakMb = std::max(peakMb, residentMb());
      }
      engine::spawn(s.saveSessionAndExit());
      pumpUntil([&] { return s.exiting() && s.core().syncDone() && s.core().syncDone()->isSet(); }, 20000);
      peakMb = std::max(peakMb, residentMb());
      page.reset();
      pumpUntil([] { return false; }, 300);
      afterEnd.push_back(memoryNow(file));
    }
    std::printf(
        "resident memory of a 60-minute session (200 turns, 50 screenshots, 30 answers, 10 diagrams): peak %.1f MB "
        "(limit 150 MB); on home before the first session %.1f MB; after End %.1f, %.1f, %.1f MB: %+.1f MB against "
        "before (limit 15), the third against the first %+.1f MB (limit 20); ratio peak/before %.2f\n",
        peakMb, home.residentMb, afterEnd[0].residentMb, afterEnd[1].residentMb, afterEnd[2].residentMb,
        afterEnd[0].residentMb - home.residentMb, afterEnd[2].residentMb - afterEnd[0].residentMb,
        peakMb / std::max(home.residentMb, 1.0));
    auto parts = [](const char* when, const Memory& m) {
      std::printf(
          "  %-28s not a mapped file %6.1f MB, database file mapped %5.1f MB, heap in use %6.1f MB, free in the "
          "allocator (trimmed pages too) %5.1f MB\n",
          when, m.anonymousMb, m.databaseMb, m.heapUsedMb, m.heapFreeMb);
    };
    parts("home before the session:", home);
    for (int run = 0; run < 3; ++run) parts(QByteArray("after End of session ").append(QByteArray::number(run + 1)).append(':').constData(), afterEnd[size_t(run)]);
    std::fflush(stdout);
  }
  QCoreApplication::processEvents();
  return 0;
}
