// The live model's hot paths against copying the same strings: one recognised turn merged into
// the transcript, takeUnsent over 2,000 segments, and the answer request with a 20 KB history.
#include "core/llm_service.h"
#include "model/live_transcript.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Times calls on the live model beside plain string copies or appends run in the same process. The
// cases share no transcript: each builds its own input before its timed loop, except the cold
// take, which refills one per iteration and clocks only the take. main runs them through a
// reporter that stores each time by benchmark name, then looks the names up in pairs to print
// ratios, so a change to a benchmark's name or fixed iteration count must be repeated there.
const QString kTurn = QStringLiteral("so could you walk me through how you would shard the user table");

QString sentence(int i) { return QStringLiteral("segment %1 says something about caching and queues").arg(i); }

// 2,000 finalized segments of both speakers, every one already sent.
LiveTranscript sentTranscript() {
  LiveTranscript t("en");
  for (int i = 0; i < 2000; ++i) t.apply(i % 2 ? Speaker::candidate : Speaker::interviewer, sentence(i), true);
  t.takeUnsent();
  return t;
}

void mergeTurn(benchmark::State& state) {
  LiveTranscript t("en");
  // Applied once before timing, so that even the first timed merge meets an earlier interim of the
  // same speaker and text.
  t.apply(Speaker::interviewer, kTurn, false);
  for (auto _ : state) benchmark::DoNotOptimize(t.apply(Speaker::interviewer, kTurn, false));
}

void mergeTurnBaseline(benchmark::State& state) {
  QString target;
  for (auto _ : state) {
    // Building from pointer and length copies the characters. Assigning kTurn itself would only
    // share its buffer and time a reference count.
    target = QString(kTurn.constData(), kTurn.size());
    benchmark::DoNotOptimize(target.data());
  }
}

// The steady case: everything sent but the newest interim, which grows by one word per take
// (up to 30 words, then the recogniser starts the turn over).
void takeUnsentSteady(benchmark::State& state) {
  LiveTranscript t = sentTranscript();
  QStringList prefixes;
  QString text;
  // trimmed returns a new string and leaves text alone, so the prefixes run from "word0" up to all
  // thirty words.
  for (int i = 0; i < 30; ++i) prefixes << (text += QStringLiteral(" word%1").arg(i)).trimmed();
  std::size_t k = 0;
  for (auto _ : state) {
    // Take 0 applies one word, take 29 all thirty, and take 30 wraps round to one word.
    t.apply(Speaker::interviewer, prefixes[int(k++ % 30)], false);
    benchmark::DoNotOptimize(t.takeUnsent());
  }
}

// The first take of 2,000 segments none of which was sent.
void takeUnsentCold(benchmark::State& state) {
  for (auto _ : state) {
    // A take marks its segments as sent, so each iteration needs a new transcript. The fill stays
    // outside the manual clock.
    LiveTranscript t("en");
    for (int i = 0; i < 2000; ++i) t.apply(i % 2 ? Speaker::candidate : Speaker::interviewer, sentence(i), true);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.takeUnsent());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void takeUnsentBaseline(benchmark::State& state) {
  QStringList texts;
  for (int i = 0; i < 2000; ++i) texts << sentence(i);
  for (auto _ : state) {
    QString out;
    for (const QString& s : texts) out += s;
    benchmark::DoNotOptimize(out.data());
  }
}

QString history20k() {
  QString h;
  // Whole exchanges are appended until the length passes the limit, then the cut leaves exactly
  // 20,000 UTF-16 units. The quotes and line breaks need escaping inside a JSON string, work the
  // baseline does not do.
  while (h.size() < 20000)
    h += QStringLiteral("Interviewer: how would you \"scale\" reads?\nCandidate: Add replicas.\n");
  return h.left(20000);
}

void answerRequest(benchmark::State& state) {
  LaunchConfig config("bench", InterviewType::technical);
  config.resumeSummary = QString(1500, 'r');
  config.jdSummary = QString(600, 'j');
  const QString history = history20k();
  answers::ResponseOptions options;
  options.statement = QStringLiteral("Design a rate limiter");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        answers::LlmService::answerRequestJson(config, history, ResponseMode::answer, kTurn, options));
}

void answerRequestBaseline(benchmark::State& state) {
  const QString history = history20k();
  const QString resume(1500, 'r'), jd(600, 'j');
  for (auto _ : state) {
    QString out;
    out += resume;
    out += jd;
    out += history;
    out += kTurn;
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(mergeTurn);
BENCHMARK(mergeTurnBaseline);
BENCHMARK(takeUnsentSteady);
// Manual time counts only the take, so the count is fixed to bound the untimed fills. Both
// settings become part of the reported name, which main looks up in full.
BENCHMARK(takeUnsentCold)->UseManualTime()->Iterations(200);
BENCHMARK(takeUnsentBaseline);
BENCHMARK(answerRequest);
BENCHMARK(answerRequestBaseline);

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    // The times are nanoseconds because no benchmark here sets another unit; main divides by 1000
    // to print microseconds.
    for (const Run& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](const char* name, const char* base, double limitUs) {
    auto it = collector.ns.find(name);
    auto b = collector.ns.find(base);
    // A benchmark left out by a filter has no entry, and its row is skipped.
    if (it == collector.ns.end() || b == collector.ns.end()) return;
    std::printf("%-28s %9.2f us  baseline %-22s %9.2f us  ratio %6.2f  (target <= %.0f us)\n", name,
                it->second / 1000.0, base, b->second / 1000.0, it->second / b->second, limitUs);
  };
  ratio("mergeTurn", "mergeTurnBaseline", 10);
  ratio("takeUnsentSteady", "takeUnsentBaseline", 50);  // includes one merge per take
  ratio("takeUnsentCold/iterations:200/manual_time", "takeUnsentBaseline", 50);
  ratio("answerRequest", "answerRequestBaseline", 50);
  return 0;
}
