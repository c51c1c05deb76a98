// Opening a dialog to its first painted frame, and highlighting a 200-line code block the first
// time and from the cache. Each figure is printed with its ratio to a baseline of the same run.
#include "components/ui/app_dialog.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "markdown_code_highlighter.h"
#include "theme.h"

#include <benchmark/benchmark.h>
#include <engine/task.h>

#include <QApplication>
#include <QEventLoop>
#include <QTextLayout>

#include <cstdio>
#include <map>
#include <string>

namespace {

QWidget* gWindow = nullptr;

void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

DialogRoute::Builder confirmCard() {
  return [](DialogRoute& route) -> QWidget* {
    QPointer<DialogRoute> r(&route);
    auto* cancel = new PremiumButton({.onPressed =
                                          [r] {
                                            if (r) r->pop(false);
                                          },
                                      .label = "Cancel",
                                      .variant = PremiumButtonVariant::secondary});
    auto* del = new PremiumButton({.onPressed =
                                       [r] {
                                         if (r) r->pop(true);
                                       },
                                   .label = "Delete",
                                   .variant = PremiumButtonVariant::danger});
    return new AppDialog({.title = "Delete this session?",
                          .message = "The transcript and its screenshots are removed.",
                          .actions = {cancel, del},
                          .onClose = [r] {
                            if (r) r->pop();
                          }});
  };
}

// From the call that shows the dialog to its first frame painted into the window.
void BM_AppDialogOpenToFirstFrame(benchmark::State& state) {
  Navigator* nav = Navigator::of(gWindow);
  for (auto _ : state) {
    engine::spawn([](QWidget* w) -> QCoro::Task<void> { co_await showAppDialog<bool>(w, confirmCard()); }(gWindow));
    gWindow->repaint();
    state.PauseTiming();
    nav->removeRoute(nav->top());
    settle();
    state.ResumeTiming();
  }
}

// Baseline: an overlay holding one text, shown and painted the same way.
void BM_PlainOverlayToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto* overlay = new QWidget(gWindow);
    overlay->setGeometry(gWindow->rect());
    auto* text = new TextView("Delete this session?", AppText::displaySm(), overlay);
    text->setGeometry(100, 100, 300, 40);
    overlay->show();
    gWindow->repaint();
    state.PauseTiming();
    delete overlay;
    settle();
    state.ResumeTiming();
  }
}

QString codeBlock(int variant) {
  QString s;
  for (int i = 0; i < 200; ++i) {
    switch (i % 5) {
      case 0:
        s += QStringLiteral("def handler_%1(request, retries=3):\n").arg(i);
        break;
      case 1:
        s += QStringLiteral("    \"\"\"Serve one request (%1).\"\"\"\n").arg(variant);
        break;
      case 2:
        s += QStringLiteral("    value = request.get('key_%1', None)  # lookup\n").arg(i);
        break;
      case 3:
        s += QStringLiteral("    if value is None and retries > 0:\n");
        break;
      case 4:
        s += QStringLiteral("        return handler_%1(request, retries - 1)\n").arg(i - 4);
        break;
    }
  }
  return s;
}

// A block the cache has not seen (the variant changes its text): what the UI thread pays.
void BM_Highlight200LinesFirstTime(benchmark::State& state) {
  auto& h = CodeSyntaxHighlighter::shared();
  h.engineReady();  // the engine and its grammars are loaded, as after the first answer
  int variant = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    const QString code = codeBlock(++variant);
    state.ResumeTiming();
    benchmark::DoNotOptimize(h.format(code));
    state.PauseTiming();
    // Drain the worker so the next round does not queue behind this one.
    while (!h.isReady(code)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    state.ResumeTiming();
  }
}

// Until the highlighted tree of an unseen block has arrived from the worker.
void BM_Highlight200LinesUntilColoured(benchmark::State& state) {
  auto& h = CodeSyntaxHighlighter::shared();
  h.engineReady();
  int variant = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString code = codeBlock(++variant);
    state.ResumeTiming();
    h.format(code);
    while (!h.isReady(code)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  }
}

void BM_Highlight200LinesCached(benchmark::State& state) {
  auto& h = CodeSyntaxHighlighter::shared();
  const QString code = codeBlock(0);
  h.format(code);
  for (auto _ : state) benchmark::DoNotOptimize(h.format(code));
}

// Baseline: laying out the same 200 lines as plain text, which the view does anyway.
void BM_Layout200LinesPlain(benchmark::State& state) {
  const QString code = codeBlock(0);
  const QFont font = TextStyle{.size = 12.5}.font();
  for (auto _ : state) {
    QTextLayout layout(code, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    benchmark::DoNotOptimize(layout.lineCount());
  }
}

BENCHMARK(BM_PlainOverlayToFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppDialogOpenToFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout200LinesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Highlight200LinesFirstTime)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Highlight200LinesUntilColoured)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Highlight200LinesCached)->Unit(benchmark::kMicrosecond);

// Prints the usual table and keeps each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find('/'));
      ms[name] = seconds * 1e3;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  registerAppFonts();
  QWidget window;
  window.resize(1240, 820);
  window.show();
  gWindow = &window;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* base, double budgetMs) {
    if (!reporter.ms.count(what) || !reporter.ms.count(base)) return;
    const double t = reporter.ms[what];
    if (budgetMs <= 0) {
      std::printf("%-34s %9.4f ms  (%.2fx %s; off the UI thread, no budget)\n", what, t, t / reporter.ms[base], base);
      return;
    }
    std::printf("%-34s %9.4f ms  (%.2fx %s; budget %.2f ms: %s)\n", what, t, t / reporter.ms[base], base, budgetMs,
                t <= budgetMs ? "within" : "OVER");
  };
  std::printf("\n");
  ratio("BM_AppDialogOpenToFirstFrame", "BM_PlainOverlayToFirstFrame", 16);
  ratio("BM_Highlight200LinesFirstTime", "BM_Layout200LinesPlain", 10);
  ratio("BM_Highlight200LinesCached", "BM_Layout200LinesPlain", 0.1);
  ratio("BM_Highlight200LinesUntilColoured", "BM_Layout200LinesPlain", 0);
  return 0;
}
