// The heads-up display's frames at 1440 x 900, offscreen: one whole frame with a 2,000-word
// answer, 40 transcript lines and a diagram, and every frame of a sideways swipe between two
// answer pages. Baseline from the same run: one frame of the empty panel.
#include "bench_stats.h"
#include "silent_pipeline.h"
#include "components/session/active_session_card.h"
#include "components/session/answer_pages.h"
#include "components/session/current_answer_view.h"
#include "components/ui/markdown_view.h"
#include "diagram_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using BenchPipeline = bench_support::SilentPipeline;

using bench_support::pumpUntil;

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
  void answer(const QString& text) {
    const size_t before = answers.size();
    pipeline->turns.add(native::AudioTurnChunk{native::AudioTurn{"Interviewer", "design a feed", true}, std::nullopt});
    pumpUntil([] { return false; }, 30);
    engine::spawn(card->session().executeRequest(ResponseMode::answer));
    pumpUntil([&] { return answers.size() > before; }, 2000);
    answers.back().add(native::ChatChunk{text, std::nullopt});
    answers.back().close();
    pumpUntil([&] { return !card->session().busy(); });
    pumpUntil([] { return false; }, 60);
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

// A sideways drag from the last page to the one before, then the snap; each step one frame.
void SwipeFrames(benchmark::State& state) {
  AnswerPages* pages = fullPage->card->answerPages();
  double worst = 0;
  for (auto _ : state) {
    pages->showPage(pages->pageCount() - 1, false);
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
      fullPage->paint();
      worst = std::max(worst, t.nsecsElapsed() / 1e6);
    }
    send(QEvent::MouseButtonRelease, start + QPointF(420, 0), Qt::NoButton);
    while (pages->settling()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
      t.start();
      fullPage->paint();
      worst = std::max(worst, t.nsecsElapsed() / 1e6);
    }
  }
  state.counters["worst_frame_ms"] = worst;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Page empty;
  emptyPage = &empty;
  Page full;
  fullPage = &full;
  full.answer(answerOf(600));
  full.answer(answerOf(2000));
  for (int i = 0; i < 60; ++i)
    full.pipeline->turns.add(native::AudioTurnChunk{
        native::AudioTurn{i % 2 ? "Candidate" : "Interviewer",
                          QStringLiteral("line %1 of a long conversation about feeds").arg(i), true},
        std::nullopt});
  pumpUntil([] { return false; }, 200);
  full.card->session().diagram().showSource(QStringLiteral("graph TD; A-->B"), false);
  pumpUntil([] { return false; }, 300);
  CurrentAnswerView* last = full.card->answerPages()->pageView(full.card->answerPages()->pageCount() - 1);
  pumpUntil([&] { return last && last->markdown()->pendingCodeBlocks() == 0; }, 30000);
  std::printf("full frame: %d answer pages, last answer %lld chars, diagram %s\n",
              full.card->answerPages()->pageCount(),
              static_cast<long long>(last ? last->markdown()->markdown().size() : 0),
              full.card->diagramPanel() ? "open" : "closed");

  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("EmptyPanelFrameBaseline", EmptyPanelFrameBaseline)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FullFrame", FullFrame)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SwipeFrames", SwipeFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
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
  std::printf("frame: full %.2f ms (limit 8 ms), empty panel %.2f ms, ratio %.2f\n", f, e, f / std::max(e, 1e-6));
  full.card->session().diagram().close();
  pumpUntil([] { return false; }, 100);
  std::printf("frame without the diagram window: %.2f ms\n", best(full));
  return 0;
}
