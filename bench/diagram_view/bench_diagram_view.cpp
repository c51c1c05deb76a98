// Diagrams on screen at 1440 × 900 with a 50-node, 3-group flowchart: painting it fitted; pan and
// zoom steps of the panel as the user's events make them (drawn from the cached picture), idle and
// with two other cores busy, beside the same steps drawn sharp each time; a zoom settling until
// its sharp picture shows; answer text to the painted panel, the layout on the core's workers and
// the picture on a worker, beside both made on the UI thread as before. Baseline in the same run:
// filling the image with one colour.
#include "components/session/diagram_controller.h"
#include "components/session/diagram_painting.h"
#include "components/session/diagram_panel.h"
#include "components/session/diagram_shapes.h"
#include "components/session/diagram_viewer.h"
#include "native/core_lib.h"

#include "busy_cores.h"
#include "fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace {

const QSize kSize(1440, 900);
QString flowchartSource() { return QString::fromStdString(diagram_test::generatedFlowchart("TD", 3, 14, 8)); }
DiagramLayoutPtr flowchart;

const QString& answerText() {
  static const QString answer =
      QStringLiteral("We split the system into three tiers behind a gateway.\n\n```mermaid\n") + flowchartSource() +
      QStringLiteral("```\n\nEach tier scales on its own; the loose callers are batch jobs.");
  return answer;
}

void paintFitted(QImage& image, const DiagramPainter& painter) {
  image.fill(AppPalette::hud().canvas);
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
    image.fill(AppPalette::hud().canvas);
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

// The panel enlarged over the whole area, as a user who wants the diagram big.
struct BigPanel {
  DiagramController controller{[](const QString&) { return *flowchart; }};
  std::unique_ptr<DiagramPanel> panel;
  QImage image;
  BigPanel() {
    controller.showSource(QStringLiteral("fifty"));
    DiagramPanel::Options o;
    o.controller = &controller;
    o.areaSize = kSize;
    panel = std::make_unique<DiagramPanel>(o);
    panel->resizeBy({2000, 2000});
    image = QImage(panel->box()->size(), QImage::Format_ARGB32_Premultiplied);
    frame();
    untilSharp();
    frame();
  }
  DiagramViewer* viewer() const { return panel->viewer(); }
  // Lets the worker's picture of the view land.
  void untilSharp() {
    while (!viewer()->sharp()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // What a step repaints: the diagram's area, with the box and its shadow beneath it (both are
  // translucent, so they are painted again under it).
  void frame() {
    const QRect area(viewer()->mapTo(panel.get(), QPoint(0, 0)), viewer()->size());
    image.fill(Qt::transparent);
    panel->render(&image, -area.topLeft(), QRegion(area), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
  }
  void wheel(int delta) {
    const QPointF at = QRectF(viewer()->rect()).center();
    QWheelEvent e(at, viewer()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewer(), &e);
  }
  void mouse(QEvent::Type type, QPointF at) {
    QMouseEvent e(type, at, viewer()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer(), &e);
  }
};

// A repaint of the panel at rest, its picture made: what the UI thread paints of the diagram.
void BM_RestFrame(benchmark::State& state) {
  BigPanel big;
  for (auto _ : state) big.frame();
}

// One step of a pan (0) or a zoom (1) as the user's mouse or wheel makes it, with that many other
// cores busy: the view moves and the panel is drawn again. Pans wander and zooms go in and out
// around the fitted view.
void BM_GestureStep(benchmark::State& state) {
  BigPanel big;
  const bool zoom = state.range(0) == 1;
  bench_support::BusyCores busy(int(state.range(1)));
  const QPointF c = QRectF(big.viewer()->rect()).center();
  QPointF at = c;
  if (!zoom) big.mouse(QEvent::MouseButtonPress, at);
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (zoom) {
      big.wheel(step % 2 ? 40 : -40);
    } else {
      at += step % 2 ? QPointF(27, -21) : QPointF(-25, 20);
      big.mouse(QEvent::MouseMove, at);
    }
    big.frame();
  }
  if (!big.viewer()->gestureRunning()) state.SkipWithError("the steps were not a gesture");
  if (!zoom) big.mouse(QEvent::MouseButtonRelease, at);
}

// What the UI thread did before pictures were made on a worker: the picture of the view at rest
// painted here.
void pictureHere(const DiagramViewer& viewer) {
  const DiagramPainter& painter = *viewer.painter();
  const auto& l = *painter.layout();
  const double scale = viewer.fitScale() * viewer.viewTransform().m11();
  QImage picture(int(std::ceil(l.width * scale)) + 1, int(std::ceil(l.height * scale)) + 1,
                 QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale, scale);
  painter.paint(p, {l.width, l.height});
  benchmark::DoNotOptimize(picture.constBits());
}

// The same steps with the view set at rest each time, every step drawn sharp on the UI thread
// (what a gesture cost before it drew from the cached picture).
void BM_SharpStep(benchmark::State& state) {
  BigPanel big;
  const bool zoom = state.range(0) == 1;
  bench_support::BusyCores busy(int(state.range(1)));
  int step = 0;
  for (auto _ : state) {
    ++step;
    const double z = step % 2 ? 1.06 : 1 / 1.06;
    const QTransform t =
        zoom ? QTransform::fromScale(z, z) : QTransform::fromTranslate(step % 2 ? 27 : -25, step % 2 ? -21 : 20);
    big.viewer()->setViewTransform(big.viewer()->viewTransform() * t);
    pictureHere(*big.viewer());
    big.frame();
  }
}

// A zoom gesture settling: the frame at once (the zoomed picture stands in) and the sharp frame
// once the worker's picture landed. `here`: the sharp picture painted on the UI thread, as before.
void settledFrame(benchmark::State& state, bool here) {
  BigPanel big;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    big.wheel(++step % 2 ? 40 : -40);
    big.frame();
    state.ResumeTiming();
    big.viewer()->setViewTransform(big.viewer()->viewTransform());  // what the settle timer does
    if (here) pictureHere(*big.viewer());
    big.frame();
    big.untilSharp();
    big.frame();
  }
}

// Answer text to the painted panel: split, show (the core lays it out on its workers while the UI
// loop waits for the reply), refit, have the picture made on a worker and draw the panel.
// `onUiThread`: the layout and the picture made on the UI thread instead, as before.
void answerToPainted(benchmark::State& state, bool onUiThread) {
  DiagramController::Parser onUi = [](const QString& s) { return native::parseMermaid(s); };
  DiagramController controller(onUiThread ? onUi : DiagramController::Parser());
  DiagramPanel::Options o;
  o.controller = &controller;
  o.areaSize = kSize;
  DiagramPanel panel(o);
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  QEventLoop loop;
  controller.addListener([&] { loop.quit(); });
  for (auto _ : state) {
    const MermaidSplit split = splitMermaid(answerText());
    controller.showSource(*split.source);
    if (controller.layingOut()) loop.exec();
    if (onUiThread)
      pictureHere(*panel.viewer());
    else
      while (!panel.viewer()->sharp()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    image.fill(Qt::transparent);
    panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
  }
  if (controller.status() != DiagramStatus::ready) state.SkipWithError("the diagram was not laid out");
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
      if (r.error_occurred) continue;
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

  auto ms = [](benchmark::internal::Benchmark* b) { return b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  ms(benchmark::RegisterBenchmark("fill_1440x900", BM_FillBaseline));
  ms(benchmark::RegisterBenchmark("paint_flowchart_50", BM_PaintFlowchart50)->Arg(-1)->Arg(20));
  ms(benchmark::RegisterBenchmark("rest_frame", BM_RestFrame));
  for (auto* b : {benchmark::RegisterBenchmark("gesture_step", BM_GestureStep),
                  benchmark::RegisterBenchmark("sharp_step", BM_SharpStep)})
    ms(b->ArgNames({"zoom", "busy"})->Args({0, 0})->Args({1, 0})->Args({0, 2})->Args({1, 2}));
  ms(benchmark::RegisterBenchmark("settled_frame", settledFrame, false));
  ms(benchmark::RegisterBenchmark("settled_frame_here", settledFrame, true));
  ms(benchmark::RegisterBenchmark("answer_to_painted", answerToPainted, false));
  ms(benchmark::RegisterBenchmark("answer_to_painted_ui_layout", answerToPainted, true));
  ms(benchmark::RegisterBenchmark("layout_only", BM_LayoutOnly));
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto base = reporter.times.find("fill_1440x900/real_time");
  if (base == reporter.times.end()) return 0;
  // Qt's raster engine hands tall fills to its thread pool: on a loaded machine the wall time
  // carries the wait for those threads, so the UI thread's own CPU time is printed beside it.
  // "before" is the same figure the old way, measured in this run.
  struct Row {
    const char* label;
    std::string name;
    bool uiCpu;  // the target is on the UI thread's CPU time, not the wall time
    double target;
    std::string before;
  };
  const Row rows[] = {
      {"paint, no selection", "paint_flowchart_50/-1/real_time", false, 4, ""},
      {"paint, node 20 selected", "paint_flowchart_50/20/real_time", false, 4, ""},
      {"panel repaint at rest", "rest_frame/real_time", false, 4, ""},
      {"pan step", "gesture_step/zoom:0/busy:0/real_time", false, 8, "sharp_step/zoom:0/busy:0/real_time"},
      {"zoom step", "gesture_step/zoom:1/busy:0/real_time", false, 8, "sharp_step/zoom:1/busy:0/real_time"},
      {"pan step, 2 cores busy", "gesture_step/zoom:0/busy:2/real_time", false, 8,
       "sharp_step/zoom:0/busy:2/real_time"},
      {"zoom step, 2 cores busy", "gesture_step/zoom:1/busy:2/real_time", false, 8,
       "sharp_step/zoom:1/busy:2/real_time"},
      {"settled, until sharp", "settled_frame/real_time", false, 0, "settled_frame_here/real_time"},
      {"settled, UI thread", "settled_frame/real_time", true, 0, "settled_frame_here/real_time"},
      {"answer to painted, whole", "answer_to_painted/real_time", false, 20, "answer_to_painted_ui_layout/real_time"},
      {"answer to painted, UI thread", "answer_to_painted/real_time", true, 5, "answer_to_painted_ui_layout/real_time"},
      {"layout (core)", "layout_only/real_time", false, 0, ""},
  };
  std::printf("\n%-30s %10s %10s %10s %10s %10s\n", "figure", "time", "UI cpu", "x fill", "target", "before");
  for (const Row& r : rows) {
    const auto it = reporter.times.find(r.name);
    if (it == reporter.times.end()) continue;
    const double cpu = reporter.cpu[r.name];
    const double measured = r.uiCpu ? cpu : it->second;
    const auto before = reporter.times.find(r.before);
    char beforeText[32] = "";
    if (before != reporter.times.end())
      std::snprintf(beforeText, sizeof beforeText, "%7.3f ms", r.uiCpu ? reporter.cpu[r.before] : before->second);
    std::printf("%-30s %7.3f ms %7.3f ms %10.1f %7.1f ms %10s %s\n", r.label, it->second, cpu,
                it->second / base->second, r.target, beforeText,
                r.target <= 0 ? "" : measured <= r.target ? "ok" : "OVER");
  }
  std::printf("%-30s %7.3f ms\n", "fill_1440x900 (baseline)", base->second);
  std::printf("(the machine may be loaded by other work: compare a figure with its baseline and its before)\n");
  return 0;
}
