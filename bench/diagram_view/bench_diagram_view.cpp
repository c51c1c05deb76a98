// Diagram painting on 1440 × 900 images: a 50-node, 3-group flowchart fitted to the image; one
// pan step (/0) or zoom step (/1) of the panel repainted; answer text to a painted diagram (split, lay out
// through the native core, paint). Baseline in the same run: filling the image with one colour.
#include "components/session/diagram_controller.h"
#include "components/session/diagram_painting.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_shapes.h"
#include "components/session/diagram_viewer.h"
#include "native/core_lib.h"

#include "fixtures.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

const QSize kSize(1440, 900);
QString flowchartSource() { return QString::fromStdString(diagram_test::generatedFlowchart("TD", 3, 14, 8)); }
DiagramLayoutPtr flowchart;

void paintFitted(QImage& image, const DiagramPainter& painter) {
  image.fill(diagram::kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const auto& l = *painter.layout();
  const double s = std::min(kSize.width() / l.width, kSize.height() / l.height);
  p.translate((kSize.width() - l.width * s) / 2, (kSize.height() - l.height * s) / 2);
  p.scale(s, s);
  painter.paint(p, {l.width, l.height});
}

void BM_FillBaseline(benchmark::State& state) {
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(diagram::kBackground);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_PaintFlowchart50(benchmark::State& state) {
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  const auto painter =
      diagramPainterFor(flowchart, state.range(0) >= 0 ? std::optional<int>(state.range(0)) : std::nullopt);
  for (auto _ : state) {
    paintFitted(image, *painter);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_PanZoomStep(benchmark::State& state) {
  DiagramController controller([](const QString&) { return *flowchart; });
  controller.showSource(QStringLiteral("fifty"));
  DiagramPanel::Options o;
  o.controller = &controller;
  o.areaSize = kSize;
  DiagramPanel panel(o);
  panel.resizeBy({2000, 2000});  // the whole area, as a user who enlarged it
  QWidget* box = panel.box();
  DiagramViewer* viewer = panel.viewer();
  QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // Pans wander, zooms go in and out again, both around the fitted view.
    const bool pan = state.range(0) == 0;
    const double z = step % 2 ? 1.05 : 1 / 1.05;
    const QTransform t =
        pan ? QTransform::fromTranslate(step % 2 ? 7 : -6, step % 2 ? -5 : 4) : QTransform::fromScale(z, z);
    viewer->setViewTransform(viewer->viewTransform() * t);
    image.fill(Qt::transparent);
    box->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_AnswerToPaintedDiagram(benchmark::State& state) {
  const QString answer = QStringLiteral("We split the system into three tiers behind a gateway.\n\n```mermaid\n") +
                         flowchartSource() +
                         QStringLiteral("```\n\nEach tier scales on its own; the loose callers are batch jobs.");
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const MermaidSplit split = splitMermaid(answer);
    const auto layout = std::make_shared<const native::DiagramLayout>(native::parseMermaid(*split.source));
    paintFitted(image, *diagramPainterFor(layout));
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The core's share of the answer figure: laying the same source out.
void BM_LayoutOnly(benchmark::State& state) {
  const QString source = flowchartSource();
  for (auto _ : state) benchmark::DoNotOptimize(native::parseMermaid(source));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> times, cpu;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoro::waitFor(native::CoreLib::instance().init());
  flowchart = std::make_shared<const native::DiagramLayout>(native::parseMermaid(flowchartSource()));
  std::printf("flowchart: %zu nodes, %zu groups, %.0f x %.0f\n", flowchart->nodes.size(), flowchart->groups.size(),
              flowchart->width, flowchart->height);

  benchmark::RegisterBenchmark("fill_1440x900", BM_FillBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("paint_flowchart_50", BM_PaintFlowchart50)
      ->Arg(-1)
      ->Arg(20)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("pan_zoom_step", BM_PanZoomStep)
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("answer_to_painted", BM_AnswerToPaintedDiagram)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("layout_only", BM_LayoutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto base = reporter.times.find("fill_1440x900/real_time");
  if (base == reporter.times.end()) return 0;
  // Qt's raster engine hands tall fills to its thread pool: on a loaded machine the wall time
  // carries the wait for those threads, so the UI thread's own CPU time is printed beside it.
  std::printf("\n%-34s %10s %10s %10s %10s\n", "figure", "time", "UI cpu", "x fill", "budget");
  const std::pair<const char*, double> rows[] = {
      {"paint_flowchart_50/-1/real_time", 4}, {"paint_flowchart_50/20/real_time", 4}, {"pan_zoom_step/0/real_time", 8},
      {"pan_zoom_step/1/real_time", 8},       {"answer_to_painted/real_time", 20},    {"layout_only/real_time", 0}};
  for (const auto& [name, budget] : rows) {
    const auto it = reporter.times.find(name);
    if (it == reporter.times.end()) continue;
    std::printf("%-34s %7.3f ms %7.3f ms %10.1f %7.1f ms %s\n", name, it->second, reporter.cpu[name],
                it->second / base->second, budget,
                budget <= 0            ? ""
                : it->second <= budget ? "ok"
                                       : "OVER");
  }
  std::printf("%-34s %7.3f ms\n", "fill_1440x900 (baseline)", base->second);
  return 0;
}
