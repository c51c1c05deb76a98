// The speaker model's cost: embedding 6 s of speech, and what the turn filter adds per recognised
// turn against a pipeline channel's own per-turn work without it (pushing the audio only).
#include "voice/speaker_model.h"
#include "voice/turn_filter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace core::voice;

namespace {

const std::vector<std::int16_t>& speech() {
  static const std::vector<std::int16_t> audio = [] {
    std::vector<std::int16_t> out;
    FILE* p = popen(
        "espeak-ng -v en+m3 -s 150 --stdout \"I led the migration of our billing system to a new database, "
        "planned the cut over with the finance team and wrote the rollback scripts myself.\" 2>/dev/null | "
        "sox -q -t wav - -r 16000 -c 1 -b 16 -e signed -t raw - 2>/dev/null",
        "r");
    std::int16_t buf[4096];
    std::size_t n;
    while ((n = fread(buf, 2, 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    out.resize(6 * kSampleRate);  // 6 s, padded with silence when shorter
    return out;
  }();
  return audio;
}

const SpeakerModel& model() {
  static const SpeakerModel m = SpeakerModel::load(VOICE_MODEL_FILE);
  return m;
}

void EmbedSixSeconds(benchmark::State& state) {
  const auto& a = speech();
  for (auto _ : state) benchmark::DoNotOptimize(model().embed(a.data(), a.size()));
  state.SetLabel("6 s of speech");
}
BENCHMARK(EmbedSixSeconds)->Unit(benchmark::kMillisecond);

// A 3 s turn pushed in 40 ms fragments as capture delivers it, then labelled.
void TurnWithFilter(benchmark::State& state) {
  const auto& a = speech();
  TurnFilter filter(model(), model().embed(a.data(), a.size()));
  for (auto _ : state) {
    for (std::size_t at = 0; at < std::size_t(3 * kSampleRate); at += 640) filter.push(a.data() + at, 640);
    benchmark::DoNotOptimize(filter.isUser(true));
  }
}
BENCHMARK(TurnWithFilter)->Unit(benchmark::kMillisecond);

// Baseline: the same turn's audio copied as the channel does without the filter.
void TurnWithoutFilter(benchmark::State& state) {
  const auto& a = speech();
  for (auto _ : state) {
    std::vector<std::int16_t> sent;
    for (std::size_t at = 0; at < std::size_t(3 * kSampleRate); at += 640)
      sent.insert(sent.end(), a.data() + at, a.data() + at + 640);
    benchmark::DoNotOptimize(sent.data());
  }
}
BENCHMARK(TurnWithoutFilter)->Unit(benchmark::kMillisecond);

}  // namespace

// Prints as usual and keeps each benchmark's CPU time per iteration, for the figures at the end.
class Keeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      ms[r.benchmark_name()] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
  }
  std::map<std::string, double> ms;
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Keeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  benchmark::Shutdown();
  if (keeper.ms.count("TurnWithFilter") && keeper.ms.count("TurnWithoutFilter")) {
    const double with = keeper.ms["TurnWithFilter"], without = keeper.ms["TurnWithoutFilter"];
    std::printf(
        "the filter adds %.3f ms per 3 s turn (%.3f ms with, %.3f ms without; budget 10 ms); ratio with / without "
        "%.0f\n",
        with - without, with, without, without > 0 ? with / without : 0.0);
    // A turn every 3 s of speech: the share of one core the filter takes at that pace.
    std::printf("the filter's share of one core at a turn every 3 s: %.3f %% (budget 2 %%)\n",
                (with - without) / 3000 * 100);
  }
  if (keeper.ms.count("EmbedSixSeconds"))
    std::printf("embedding of 6 s: %.3f ms (budget 50 ms)\n", keeper.ms["EmbedSixSeconds"]);
  return 0;
}
