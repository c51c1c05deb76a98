// The heads-up display's frames at 1440 x 900, offscreen: one whole frame with a 2,000-word
// answer, 40 transcript lines, 5 queued screenshots and a diagram; every frame of a sideways swipe
// between two answer pages, idle and with two other cores busy; an answer chunk of a streaming
// 2,000-word answer to its painted page; a final turn to the painted transcript dock. Baselines
// from the same run: one frame of the empty panel, the first chunk of the answer, the first turn
// into the empty dock. Each figure is printed beside its target and its baseline.
#include "bench_stats.h"
#include "busy_cores.h"
#include "silent_pipeline.h"
#include "components/session/active_session_card.h"
#include "components/session/answer_pages.h"
#include "components/session/current_answer_view.h"
#include "components/session/transcript_dock.h"
#include "components/ui/markdown_view.h"
#include "diagram_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using BenchPipeline = bench_support::SilentPipeline;

using bench_support::pumpUntil;

// A screenshot as the core returns it: a JPEG of a busy screen.
QByteArray screenshotBytes(int seed) {
  QImage image(1440, 900, QImage::Format_RGB32);
  QPainter p(&image);
  for (int y = 0; y < image.height(); y += 30)
    for (int x = 0; x < image.width(); x += 30) p.fillRect(x, y, 30, 30, QColor::fromHsv((x + y + seed * 40) % 360, 90, 220));
  p.end();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return out;
}

// The event loop's pending work right now: posted events (layouts among them) and due timers.
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Renders one widget with its children, as a repaint of its area does. Each widget keeps its own
// target, as a window keeps its backing store: a target made anew would time its page faults.
void paintBox(QWidget* w) {
  static std::map<QWidget*, QImage> images;
  QImage& image = images[w];
  if (image.size() != w->size()) image = QImage(w->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

QString answerOf(int words) {
  QString out;
  int w = 0;
  while (w < words) {
    for (int i = 0; i < 60 && w < words; ++i, ++w)
      out += (i % 13 == 0 ? QStringLiteral("**term** ") : QStringLiteral("word "));
    out += QStringLiteral("\n\n- a point with `code` in it\n- another point\n\n");
    if (w % 600 < 60) out += QStringLiteral("```cpp\nint f(int x) {\n  return x * 2;\n}\n```\n\n");
  }
  return out;
}

struct Page {
  QWidget window;
  std::unique_ptr<window_manager::WindowManager> wm;
  BenchPipeline* pipeline = nullptr;
  ActiveSessionCard* card = nullptr;
  std::vector<engine::StreamController<native::ChatChunk>> answers;
  std::unique_ptr<answers::LlmService> llm;
  QImage frame{1440, 900, QImage::Format_ARGB32_Premultiplied};

  Page() {
    window.resize(1440, 900);
    wm = std::make_unique<window_manager::WindowManager>(&window);
    auto config = std::make_shared<LaunchConfig>(QStringLiteral("Bench"), InterviewType::systemDesign);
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
    window_manager::WindowManager* w = wm.get();
    deps.windowManager = [w] { return w; };
    deps.database = [] { return ObjectDatabase(); };
    deps.llm = llm.get();
    deps.native.captureScreenshot = [seed = 0]() mutable -> QCoro::Task<native::Bytes> {
      co_return native::Bytes(screenshotBytes(seed++));
    };
    deps.diagramParser = [](const QString&) {
      return diagram_view_test::graph(8, {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {6, 7}});
    };
    card = new ActiveSessionCard(args, std::move(deps), &window);
    card->resize(1440, 900);
    window.show();
    pumpUntil([&] { return card->session().geometry().attached(); });
    pumpUntil([] { return false; }, 100);
  }
  ~Page() { delete card; }
  void paint() {
    frame.fill(Qt::transparent);
    window.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  void ask() {
    const size_t before = answers.size();
    pipeline->turns.add(native::AudioTurnChunk{native::AudioTurn{"Interviewer", "design a feed", true}, std::nullopt});
    pumpUntil([] { return false; }, 30);
    engine::spawn(card->session().executeRequest(ResponseMode::answer));
    pumpUntil([&] { return answers.size() > before; }, 2000);
  }
  void answer(const QString& text) {
    ask();
    answers.back().add(native::ChatChunk{text, std::nullopt});
    answers.back().close();
    pumpUntil([&] { return !card->session().busy(); });
    pumpUntil([] { return false; }, 60);
  }
  // Streams `text` in chunks of about 40 words, each after the publishing interval, and gives
  // the time from each chunk to its painted answer page.
  std::vector<double> streamAnswer(const QString& text) {
    ask();
    std::vector<double> samples;
    AnswerPages* pages = card->answerPages();
    int from = 0;
    while (from < text.size()) {
      int to = from;
      for (int words = 0; to < text.size() && words < 40; ++to) words += text[to] == QLatin1Char(' ');
      pumpUntil([] { return false; }, 60);
      const QString shown = text.left(to).trimmed();
      QElapsedTimer t;
      t.start();
      answers.back().add(native::ChatChunk{text.mid(from, to - from), std::nullopt});
      pumpUntil([&] {
        CurrentAnswerView* view = pages->pageView(pages->pageCount() - 1);
        return view && view->markdown()->markdown() == shown;
      });
      settle();
      paintBox(pages);
      samples.push_back(t.nsecsElapsed() / 1e6);
      from = to;
    }
    answers.back().close();
    pumpUntil([&] { return !card->session().busy(); });
    pumpUntil([] { return false; }, 60);
    return samples;
  }
  // One final turn: the time from the pipeline's turn to the painted dock.
  double finalTurn(const QString& text, bool candidate) {
    TranscriptDock* dock = card->transcriptDock();
    QElapsedTimer t;
    t.start();
    pipeline->turns.add(
        native::AudioTurnChunk{native::AudioTurn{candidate ? "Candidate" : "Interviewer", text, true}, std::nullopt});
    pumpUntil([&] {
      const auto lines = dock->lines();
      return !lines.empty() && lines.back()->segment().text.trimmed() == text;
    });
    settle();
    paintBox(dock);
    return t.nsecsElapsed() / 1e6;
  }
  void screenshots(int n) {
    for (int i = 0; i < n; ++i) {
      const int before = int(card->session().queuedImages().size());
      engine::spawn(card->session().captureScreenshot());
      pumpUntil([&] { return card->session().queuedImages().size() > before; }, 3000);
      pumpUntil([] { return false; }, 650);  // past the cooldown between two screenshots
    }
  }
};

Page* emptyPage = nullptr;
Page* fullPage = nullptr;

void EmptyPanelFrameBaseline(benchmark::State& state) {
  for (auto _ : state) emptyPage->paint();
}

void FullFrame(benchmark::State& state) {
  for (auto _ : state) fullPage->paint();
}

// A sideways drag from the last page to the one before, then the snap; each step one frame: the
// event, the layouts it posted and the paint.
double swipeOnce() {
  AnswerPages* pages = fullPage->card->answerPages();
  double worst = 0;
  pages->showPage(pages->pageCount() - 1, false);
  settle();
  const QPointF start(pages->width() * 0.8, 200);
  QElapsedTimer t;
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, pages->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(pages, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (int i = 1; i <= 30; ++i) {
    t.start();
    send(QEvent::MouseMove, start + QPointF(i * 14.0, 0), Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    fullPage->paint();
    worst = std::max(worst, t.nsecsElapsed() / 1e6);
  }
  send(QEvent::MouseButtonRelease, start + QPointF(420, 0), Qt::NoButton);
  QElapsedTimer frame;
  frame.start();
  while (pages->settling()) {
    // A frame every 16 ms: the snap's step comes due in the wait and runs inside the timed frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, 16 - frame.elapsed())));
    frame.start();
    t.start();
    settle();
    fullPage->paint();
    worst = std::max(worst, t.nsecsElapsed() / 1e6);
  }
  return worst;
}

double worstSwipe = 0, worstSwipeBusy = 0;

void SwipeFrames(benchmark::State& state) {
  for (auto _ : state) worstSwipe = std::max(worstSwipe, swipeOnce());
  state.counters["worst_frame_ms"] = worstSwipe;
}

void SwipeFramesTwoCoresBusy(benchmark::State& state) {
  bench_support::BusyCores busy(2);
  for (auto _ : state) worstSwipeBusy = std::max(worstSwipeBusy, swipeOnce());
  state.counters["worst_frame_ms"] = worstSwipeBusy;
}

// One figure beside its target and its baseline.
void row(const char* what, double value, double target, const char* baseline, double base) {
  std::printf("%-44s %8.2f ms  target <= %5.1f ms %-4s  %-28s %8.2f ms  ratio %5.2f\n", what, value, target,
              value <= target ? "ok" : "OVER", baseline, base, value / std::max(base, 1e-6));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Page empty;
  emptyPage = &empty;
  Page full;
  fullPage = &full;
  // The dock's first line, into the empty dock: the baseline of a turn.
  const double firstTurn = full.finalTurn(QStringLiteral("line 0 of a long conversation about feeds"), false);
  full.answer(answerOf(600));
  const std::vector<double> chunks = full.streamAnswer(answerOf(2000));
  for (int i = 1; i < 60; ++i)
    full.pipeline->turns.add(native::AudioTurnChunk{
        native::AudioTurn{i % 2 ? "Candidate" : "Interviewer",
                          QStringLiteral("line %1 of a long conversation about feeds").arg(i), true},
        std::nullopt});
  pumpUntil([] { return false; }, 200);
  std::vector<double> turns;
  for (int i = 60; i < 80; ++i) {
    turns.push_back(full.finalTurn(QStringLiteral("line %1 of a long conversation about feeds").arg(i), i % 2));
    pumpUntil([] { return false; }, 20);
  }
  full.screenshots(5);
  full.card->session().diagram().showSource(QStringLiteral("graph TD; A-->B"), false);
  pumpUntil([] { return false; }, 300);
  CurrentAnswerView* last = full.card->answerPages()->pageView(full.card->answerPages()->pageCount() - 1);
  pumpUntil([&] { return last && last->markdown()->pendingCodeBlocks() == 0; }, 30000);
  std::printf("full frame: %d answer pages, last answer %lld chars, %zu dock lines, %lld screenshots, diagram %s\n",
              full.card->answerPages()->pageCount(),
              static_cast<long long>(last ? last->markdown()->markdown().size() : 0), full.card->transcriptDock()->lines().size(),
              static_cast<long long>(full.card->session().queuedImages().size()),
              full.card->diagramPanel() ? "open" : "closed");

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("EmptyPanelFrameBaseline", EmptyPanelFrameBaseline)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FullFrame", FullFrame)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SwipeFrames", SwipeFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("SwipeFramesTwoCoresBusy", SwipeFramesTwoCoresBusy)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RunSpecifiedBenchmarks();

  // The ratio, from best-of-20 single frames of each.
  auto best = [](Page& p) {
    double b = 1e9;
    for (int i = 0; i < 20; ++i) {
      QElapsedTimer t;
      t.start();
      p.paint();
      b = std::min(b, t.nsecsElapsed() / 1e6);
    }
    return b;
  };
  // Where a full frame goes: each part rendered alone, best of 20.
  for (const char* key : {"hudHeader", "hudTranscript", "hudAnswer", "hudRail", "hudFooter", "diagramWindow"}) {
    QWidget* w = full.card->box(key);
    if (!w) continue;
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    double b = 1e9;
    for (int i = 0; i < 20; ++i) {
      img.fill(Qt::transparent);
      QElapsedTimer t;
      t.start();
      w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
      b = std::min(b, t.nsecsElapsed() / 1e6);
    }
    std::printf("  part %-14s %4dx%-4d %.2f ms\n", key, w->width(), w->height(), b);
  }
  const double e = best(empty), f = best(full);
  const double chunkWorst = *std::max_element(chunks.begin() + 1, chunks.end());
  std::printf("\n");
  row("frame, full", f, 8, "empty panel frame", e);
  std::printf("%-44s %8.2f x   target <= %5.1f x  %-4s\n", "frame, full against the empty panel", f / std::max(e, 1e-6), 1.3,
              f / std::max(e, 1e-6) <= 1.3 ? "ok" : "OVER");
  // Zero when a filter left the swipes out.
  if (worstSwipe > 0) row("swipe, worst frame", worstSwipe, 16, "empty panel frame", e);
  if (worstSwipeBusy > 0) row("swipe, worst frame, two other cores busy", worstSwipeBusy, 16, "empty panel frame", e);
  row("answer chunk to painted text, worst", chunkWorst, 16, "first chunk of the answer", chunks.front());
  std::printf("%-44s %8.2f ms  (%zu chunks)\n", "answer chunk to painted text, median", bench_support::median(chunks),
              chunks.size());
  row("final turn to painted dock, worst", *std::max_element(turns.begin(), turns.end()), 8,
      "first turn into the empty dock", firstTurn);
  std::printf("%-44s %8.2f ms\n", "final turn to painted dock, median", bench_support::median(turns));
  full.card->session().diagram().close();
  pumpUntil([] { return false; }, 100);
  std::printf("%-44s %8.2f ms\n", "frame without the diagram window", best(full));
  std::printf("(the machine may be loaded by other work: compare a figure with its baseline)\n");
  return 0;
}
