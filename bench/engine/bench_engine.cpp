// Encode + decode of a map of 1,000 strings through the standard codec, against copying the
// same number of bytes (the floor any encoding pays).
#include "engine/standard_message_codec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

engine::EncodableValue thousandStrings() {
  engine::EncodableMap map;
  for (int i = 0; i < 1000; ++i) {
    map.emplace("key-" + std::to_string(i), "a transcript line of ordinary length, number " + std::to_string(i));
  }
  return map;
}

void BM_EncodeDecodeMap1000(benchmark::State& state) {
  const engine::EncodableValue value = thousandStrings();
  const auto& codec = engine::StandardMessageCodec::instance();
  for (auto _ : state) {
    QByteArray bytes = codec.encode(value);
    engine::EncodableValue back = codec.decode(bytes);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(state.iterations() * codec.encode(value).size());
}
// Medians of repetitions: the figure should not hinge on one noisy run of a shared machine.
BENCHMARK(BM_EncodeDecodeMap1000)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_BaselineCopySameBytes(benchmark::State& state) {
  const QByteArray encoded = engine::StandardMessageCodec::instance().encode(thousandStrings());
  for (auto _ : state) {
    // Two copies: one for each direction of the round trip.
    QByteArray out(encoded.size(), Qt::Uninitialized);
    std::memcpy(out.data(), encoded.constData(), encoded.size());
    QByteArray back(out.constData(), out.size());
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * encoded.size() * 2);
}
BENCHMARK(BM_BaselineCopySameBytes)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name == "median") times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double codec = times_["BM_EncodeDecodeMap1000"];
    const double copy = times_["BM_BaselineCopySameBytes"];
    if (codec > 0 && copy > 0) {
      std::printf("codec encode+decode of 1,000 strings, median: %.3f ms (target <= 0.5 ms), %.1fx the plain copy\n",
                  codec / 1000.0, codec / copy);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
