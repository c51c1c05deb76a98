// The onboarding's level meters.
// 1. Latency: a level value posted to the UI loop from another thread, as the core posts its
//    stream items, until the meter has repainted with it (through the stream unwrapping, the
//    peak arithmetic and the bar's paint). Baseline in the same run: the same post to a bare
//    widget that stores the value and repaints one filled rectangle.
// 2. CPU: both meters (microphone and system audio) shown on the real core's level streams for a
//    few seconds while speech plays into both devices, against the same process idle for as long.
//    Needs a sound server (bench/onboarding.sh starts a private one).
#include "bench_stats.h"
#include "components/onboarding/audio_level_meter.h"
#include "fonts_icons.h"
#include "native/api.h"
#include "native/core_lib.h"
#include "theme.h"

#include <engine/task.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 400;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::atomic<std::int64_t> gPainted{0};

using bench_support::percentile;
// A level source the bench feeds: its items are added on the UI loop, as the bridge adds them.
class FedMonitor : public native::AudioMonitor {
 public:
  engine::Stream<native::ValueChunk> levels(native::AudioStreamKind, const std::optional<QString>&) override {
    return controller.stream();
  }
  void stop() override { controller.close(); }
  engine::StreamController<native::ValueChunk> controller;
};

class TimedMeter : public AudioLevelMeter {
 public:
  using AudioLevelMeter::AudioLevelMeter;

 protected:
  void paintEvent(QPaintEvent* e) override {
    AudioLevelMeter::paintEvent(e);
    gPainted = nowNs();
  }
};

// The baseline: a widget that keeps the value and paints one bar.
class BareBar : public QWidget {
 public:
  void set(double v) {
    value_ = v;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width() * value_, height()), Qt::darkGreen);
    gPainted = nowNs();
  }

 private:
  double value_ = 0;
};

// Runs the UI loop (blocking in its poll between events, as the program's loop does) for `ms`.
void runLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Posts kSamples values from a feeder thread while the UI loop runs; a sample ends at the first
// paint after its value was posted.
std::vector<double> measure(const std::function<void(double)>& deliverOnUi) {
  std::vector<double> out;
  std::atomic<std::int64_t> sent{0};
  QEventLoop loop;
  std::thread feeder([&] {
    for (int i = 0; i < kSamples; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      const double v = (i % 2) ? 0.5 : 0.01;  // each value moves the bar
      gPainted = 0;
      sent = nowNs();
      QMetaObject::invokeMethod(
          qApp, [deliverOnUi, v] { deliverOnUi(v); }, Qt::QueuedConnection);
      while (gPainted.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
      out.push_back((gPainted.load() - sent.load()) / 1e6);
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  feeder.join();
  return out;
}

using bench_support::cpuSeconds;
// CPU share of one core over `ms` of the loop running.
double cpuShare(int ms) {
  const double c0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  runLoop(ms);
  return (cpuSeconds() - c0) / (t.elapsed() / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  registerAppFonts();
  AppColors::setActive(AppPalette::light());
  QWidget window;
  window.resize(420, 120);
  auto* column = new QVBoxLayout(&window);
  window.show();
  runLoop(100);

  // 1. latency
  auto monitor = std::make_shared<FedMonitor>();
  auto* meter = new TimedMeter(native::AudioStreamKind::microphone, "Say something", &window, monitor);
  column->addWidget(meter);
  runLoop(50);
  auto fed = monitor;
  const std::vector<double> meterMs = measure([fed](double v) { fed->controller.add(native::ValueChunk{v, {}}); });
  delete meter;
  auto* bare = new BareBar;
  column->addWidget(bare);
  bare->show();
  runLoop(50);
  const std::vector<double> bareMs = measure([bare](double v) { bare->set(v); });
  delete bare;
  const double meterMedian = percentile(meterMs, 0.5), bareMedian = percentile(bareMs, 0.5);
  std::printf("level value -> repainted meter: median %.3f ms, p95 %.3f ms (budget 2 ms median)\n", meterMedian,
              percentile(meterMs, 0.95));
  std::printf("baseline value -> repainted bare bar: median %.3f ms, p95 %.3f ms\n", bareMedian,
              percentile(bareMs, 0.95));
  std::printf("ratio meter / baseline (median): %.2f\n", bareMedian > 0 ? meterMedian / bareMedian : 0.0);

  // 2. CPU with the real core
  if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
    std::printf("cpu: skipped, no private sound server (run bench/onboarding.sh)\n");
    return 0;
  }
  try {
    QCoro::waitFor(native::CoreLib::instance().init());
  } catch (const std::exception& e) {
    std::printf("cpu: skipped, the core did not start: %s\n", e.what());
    return 0;
  }
  constexpr int kWindowMs = 5000;
  const double idle = cpuShare(kWindowMs);
  QProcess speech;
  speech.start("bash", {"-c",
                        "while :; do espeak-ng -s 140 -w /dev/stdout 'tell me about your last project' | "
                        "tee >(paplay -d vmic_sink) | paplay -d vsink; done"});
  // The core's two level streams alone, listened to without any view: what the meters cannot save.
  double streamsOnly = 0;
  {
    auto m1 = native::AudioMonitor::create();
    auto m2 = native::AudioMonitor::create();
    int values = 0;
    auto s1 = m1->levels(native::AudioStreamKind::microphone).listen([&](native::ValueChunk) { ++values; });
    auto s2 = m2->levels(native::AudioStreamKind::systemAudio).listen([&](native::ValueChunk) { ++values; });
    runLoop(500);
    streamsOnly = cpuShare(kWindowMs);
    std::printf("level values per second, both streams: %.0f\n", values / ((500 + kWindowMs) / 1000.0));
    s1.cancel();
    s2.cancel();
    m1->stop();
    m2->stop();
  }
  auto* mic = new AudioLevelMeter(native::AudioStreamKind::microphone, "Say something", &window);
  auto* system = new AudioLevelMeter(native::AudioStreamKind::systemAudio, "Play any sound", &window);
  column->addWidget(mic);
  column->addWidget(system);
  runLoop(500);  // the streams are running
  const double shown = cpuShare(kWindowMs);
  const bool moved = mic->peak() > 0 || system->peak() > 0;
  delete mic;
  delete system;
  speech.kill();
  speech.waitForFinished(2000);
  const double meters = std::max(0.0, shown - idle);
  const double views = std::max(0.0, shown - streamsOnly);
  std::printf("cpu, both meters shown: %.2f %% of one core more than idle (idle baseline %.2f %%; target <= 0.5 %%) %s%s\n",
              meters * 100, idle * 100, meters <= 0.005 ? "ok" : "OVER", moved ? "" : " [no level arrived]");
  std::printf("  of which the core's two level streams alone: %.2f %%, the meters' own work: %.2f %%\n",
              std::max(0.0, streamsOnly - idle) * 100, views * 100);
  std::printf("ratio meters / target: %.2f; meters' own work / target: %.2f\n", meters / 0.005, views / 0.005);
  return 0;
}
