// Figures of the bridge. Baselines measured in the same run: a call through a function pointer
// (for the round trips) and a memcpy of the same size (for decoding).
#include "native/bridge_generated.h"
#include "native/core_lib.h"

#include "fake/fake_core_client.h"
#include "x11/window_shaper.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

native::CoreLib* realCore = nullptr;  // the shipped core next to the executable
native::CoreLib* fakeCore = nullptr;  // the scripted core, for replies from the core's threads

int __attribute__((noinline)) plainCallee(int v) { return v + 1; }
int (*volatile plainFn)(int) = &plainCallee;

void BM_FunctionPointerCall(benchmark::State& state) {
  int v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(v = plainFn(v));
}
BENCHMARK(BM_FunctionPointerCall);

void BM_SyncSetHotRect(benchmark::State& state) {
  auto& api = realCore->api();
  std::uint32_t i = 0;
  for (auto _ : state) api.coreApiSetHotRect(i++ % 24, 10, 20, 30, 40);
}
BENCHMARK(BM_SyncSetHotRect);

// 24 calls, then until the shaper has sent the new input shape to the X server.
void BM_HotRectsAndShapeUpdate(benchmark::State& state) {
  auto& shaper = core::x11::WindowShaper::instance();
  if (!shaper.available()) {
    state.SkipWithError("needs an X display");
    return;
  }
  auto& api = realCore->api();
  api.coreApiSetClickThroughMode(true);
  int round = 0;
  double callsUs = 0;
  for (auto _ : state) {
    ++round;
    auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 24; ++i) api.coreApiSetHotRect(i, 100 + i * 10 + round % 7, 100, 40, 40);
    callsUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    while (shaper.applied() < shaper.requested()) std::this_thread::yield();
  }
  // The 24 calls alone, without waiting for the shape to reach the server.
  if (state.iterations()) state.counters["calls_us"] = callsUs / double(state.iterations());
  api.coreApiSetClickThroughMode(false);
}
BENCHMARK(BM_HotRectsAndShapeUpdate)->Unit(benchmark::kMicrosecond);

// An asynchronous call answered at once by the core's worker: dispatch, the core's post and the
// decoded value on the UI loop. An upper bound of post-to-value.
void BM_AsyncReplyRoundTrip(benchmark::State& state) {
  FakeCore::get().setDefault(29, {FakeCore::frame(FakeCore::success(std::string("text")))});
  auto& api = fakeCore->api();
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto task = api.coreApiExtractDocumentText("/x");
    while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(QCoro::waitFor(std::move(task)));
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) state.counters["median_us"] = samples[samples.size() / 2];
}
BENCHMARK(BM_AsyncReplyRoundTrip)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> megabyteFrame() {
  std::vector<std::uint8_t> frame(1 + 4 + (1 << 20), 0x5a);
  frame[0] = 0;
  bridge_iface::storeLE<std::int32_t>(frame.data() + 1, 1 << 20);
  return frame;
}

void BM_DecodeBytesResult(benchmark::State& state) {
  auto frame = megabyteFrame();
  for (auto _ : state) {
    auto r = native::bridge::checkFrame(frame.data(), frame.size(), true);
    benchmark::DoNotOptimize(native::bridge::Codec<native::Bytes>::decode(r));
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_DecodeBytesResult)->Unit(benchmark::kMicrosecond);

void BM_MemcpyMegabyte(benchmark::State& state) {
  auto frame = megabyteFrame();
  std::vector<std::uint8_t> out(1 << 20);
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data() + 5, 1 << 20);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MemcpyMegabyte)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* a, const char* b) {
      if (ns.count(a) && ns.count(b) && ns[b] > 0) std::printf("ratio %-28s / %-24s = %8.1f\n", a, b, ns[a] / ns[b]);
    };
    ratio("BM_SyncSetHotRect", "BM_FunctionPointerCall");
    ratio("BM_HotRectsAndShapeUpdate", "BM_FunctionPointerCall");
    ratio("BM_AsyncReplyRoundTrip", "BM_FunctionPointerCall");
    ratio("BM_DecodeBytesResult", "BM_MemcpyMegabyte");
  }

 private:
  static double multiplier(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond:
        return 1;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      default:
        return 1e9;
    }
  }
  std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
  // The input-shape figure needs a display with a window manager: run under a private one.
  if (!std::getenv("DISPLAY") && !std::getenv("BENCH_NO_X11") && access(BENCH_WITH_X11, X_OK) == 0) {
    std::vector<char*> args{const_cast<char*>(BENCH_WITH_X11), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    setenv("BENCH_NO_X11", "1", 1);
    execv(BENCH_WITH_X11, args.data());
  }
  QApplication app(argc, argv);
  native::CoreLib::Options shipped;
  shipped.developmentLocations = false;
  realCore = new native::CoreLib(shipped);
  QCoro::waitFor(realCore->init());
  setenv(native::CoreLib::kDevDirVariable, BENCH_FAKE_DIR, 1);
  native::CoreLib::Options dev;
  dev.developmentLocations = true;
  fakeCore = new native::CoreLib(dev);
  QCoro::waitFor(fakeCore->init());

  QWidget hud;  // a window of this process for the input shape
  hud.setWindowFlag(Qt::FramelessWindowHint);
  hud.setGeometry(0, 0, 800, 600);
  hud.show();
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
