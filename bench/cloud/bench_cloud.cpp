// Document get, patch and an unchanged 100-document poll against the dev stack on loopback, beside
// a bare network GET of the same document from the same server. The stand-ins run on a thread of
// their own so that the main thread's CPU time is the client's alone.
#include "bench_stats.h"
#include "cloud/auth.h"
#include "cloud/firestore.h"
#include "dev_stack.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Owns the dev stack for the whole run. The stack is a local of run(), so it is built, served and
// destroyed on this thread, and exec() keeps it alive until quit(). Another thread may read env
// only after acquiring ready, which is released once env is complete.
class StackThread : public QThread {
 public:
  void run() override {
    devstack::DevStack stack;
    stack.start();
    env = stack.environment();
    ready.release();
    exec();
  }
  QSemaphore ready;
  QMap<QString, QString> env;
};

// Writes the value before the flag, so a caller that sees done set can read out. Both pointers
// refer to the caller's locals, which must stay alive until then.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out, bool* done) {
  *out = co_await std::move(task);
  *done = true;
}
QCoro::Task<void> captureVoid(QCoro::Task<void> task, bool* done) {
  co_await std::move(task);
  *done = true;
}
void spinUntil(const bool& done) {
  // Blocks between events like the program's loop does, so idle waiting costs no CPU time.
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
// Turns a task into a blocking call by pumping the main thread's event loop until capture() has
// stored the result. A QCoro task starts running when it is called, so done may already be true
// before the first spin.
template <typename T>
T run(QCoro::Task<T> task) {
  std::optional<T> out;
  bool done = false;
  auto c = capture(std::move(task), &out, &done);
  spinUntil(done);
  return std::move(*out);
}
void run(QCoro::Task<void> task) {
  bool done = false;
  auto c = captureVoid(std::move(task), &done);
  spinUntil(done);
}

// Counts only the calling thread, so work on the stack's thread or on Qt's own network thread is
// left out. 1 s and 500,000,000 ns give 1500 ms.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Members are destroyed in reverse order, so app outlives the auth and db objects built on it.
struct World {
  std::unique_ptr<cloud::CloudApp> app;
  std::unique_ptr<cloud::Auth> auth;
  std::unique_ptr<cloud::Firestore> db;
  QString uid;
  QNetworkAccessManager bare;
};
// Points at a local of main(), which sets it before any benchmark runs.
World* world = nullptr;

// Keyed by the label that main() prints. The strings must match exactly, since operator[] answers
// an unknown label with a new empty list.
std::map<std::string, std::vector<double>> samples;  // wall ms per iteration
std::map<std::string, std::vector<double>> cpuSamples;

using bench_support::median;
// UseManualTime() takes its figure from here, in seconds: 2.5 ms is passed on as 0.0025.
void recordWall(benchmark::State& state, const char* name, double ms) {
  samples[name].push_back(ms);
  state.SetIterationTime(ms / 1e3);
}

void BM_BareGet(benchmark::State& state) {
  // Fetched before the loop, so the baseline includes no token work.
  const QByteArray token = run(world->auth->idToken()).toUtf8();
  // The same seeded document that BM_ClientGet reads, so the two differ only in the client's
  // share.
  QNetworkRequest req(QUrl::fromEncoded(
      world->app->options().firestoreUrl.toUtf8() + "/v1/projects/" + world->app->options().projectId.toUtf8() +
      "/databases/(default)/documents/Users/" + world->uid.toUtf8() + "/Sessions/d0"));
  req.setRawHeader("Authorization", "Bearer " + token);
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QNetworkReply* r = world->bare.get(req);
    while (!r->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    benchmark::DoNotOptimize(r->readAll());
    r->deleteLater();
    recordWall(state, "bare GET", t.nsecsElapsed() / 1e6);
  }
}

void BM_ClientGet(benchmark::State& state) {
  const auto ref = world->db->collection("Users").doc(world->uid).collection("Sessions").doc("d0");
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(run(world->db->get(ref)));
    recordWall(state, "client get", t.nsecsElapsed() / 1e6);
  }
}

void BM_ClientPatch(benchmark::State& state) {
  // A document apart from the seeded d0 to d99. It has no "i" field, and Firestore's orderBy("i")
  // leaves out documents without it, so the later poll still finds exactly 100.
  const auto ref = world->db->collection("Users").doc(world->uid).collection("Sessions").doc("patched");
  qint64 n = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    run(world->db->set(ref, {{"title", "Session"}, {"n", ++n}}, {.merge = true}));
    recordWall(state, "client patch (set with merge)", t.nsecsElapsed() / 1e6);
  }
}

// What one poll of a 100-document query stream costs when nothing changed.
void BM_PollUnchanged100(benchmark::State& state) {
  const auto query = world->db->collection("Users").doc(world->uid).collection("Sessions").orderBy("i");
  // The snapshot every later poll is compared with. It is not replaced between iterations.
  const cloud::QuerySnapshot first = world->db->readQueryAnswer(run(world->db->runQuery(query)), nullptr, nullptr);
  // Called before the loop, this makes the loop run zero times.
  if (first.docs.size() != 100) state.SkipWithError("expected 100 documents");
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    // Spans the request as well as decoding. Time blocked in the event loop adds nothing to it.
    const double cpu0 = threadCpuMs();
    const QByteArray body = run(world->db->runQuery(query));
    // Starts as true, so only an explicit false from the comparison counts as unchanged.
    bool changed = true;
    benchmark::DoNotOptimize(cloud::Firestore::readQueryAnswer(body, &first, &changed));
    cpuSamples["poll of 100 unchanged documents"].push_back(threadCpuMs() - cpu0);
    if (changed) state.SkipWithError("a poll without change reported a change");
    recordWall(state, "poll of 100 unchanged documents", t.nsecsElapsed() / 1e6);
  }
}

// The decoding and diffing part of such a poll alone.
void BM_DiffUnchanged100(benchmark::State& state) {
  const auto query = world->db->collection("Users").doc(world->uid).collection("Sessions").orderBy("i");
  // Fetched once and decoded again in each iteration, which keeps the network out of the figure.
  const QByteArray body = run(world->db->runQuery(query));
  const cloud::QuerySnapshot first = world->db->readQueryAnswer(body, nullptr, nullptr);
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    bool changed = true;
    benchmark::DoNotOptimize(cloud::Firestore::readQueryAnswer(body, &first, &changed));
    recordWall(state, "decode and diff of 100 unchanged", t.nsecsElapsed() / 1e6);
  }
}

}  // namespace

// Benchmarks run in the order registered here. The fixed counts also set how many samples each
// median rests on.
BENCHMARK(BM_DiffUnchanged100)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGet)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientGet)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientPatch)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollUnchanged100)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  StackThread stack;
  stack.start();
  stack.ready.acquire();
  // The variables go in before the cloud options and clients below are created.
  for (auto it = stack.env.begin(); it != stack.env.end(); ++it)
    qputenv(it.key().toUtf8().constData(), it.value().toUtf8());

  World w;
  world = &w;
  w.app = std::make_unique<cloud::CloudApp>(cloud::CloudOptions::fromBuild());
  w.auth = std::make_unique<cloud::Auth>(*w.app, std::make_unique<cloud::MemoryTokenStore>());
  w.db = std::make_unique<cloud::Firestore>(*w.app, w.auth.get());
  w.uid = run(w.auth->createUserWithEmailAndPassword("bench@example.com", "secret1")).uid;
  cloud::WriteBatch batch;
  const auto sessions = w.db->collection("Users").doc(w.uid).collection("Sessions");
  // For i = 7 this writes d7, titled "Session 7", with a duration of 1807. The "i" field is what
  // the queries sort by.
  for (int i = 0; i < 100; ++i)
    batch.set(sessions.doc(QStringLiteral("d%1").arg(i)), {{"i", i},
                                                           {"title", QStringLiteral("Session %1").arg(i)},
                                                           {"startTime", QDateTime::currentDateTimeUtc()},
                                                           {"interviewType", "technical"},
                                                           {"durationSeconds", 1800 + i}});
  // Waits for the commit, so the documents exist before the first benchmark.
  run(w.db->commit(batch));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Every ratio below divides by this: a median of 1.2 ms over a base of 0.5 ms prints as 2.40x.
  const double base = median(samples["bare GET"]);
  std::printf("\n%-34s %12s %10s\n", "median wall time", "ms", "vs bare GET");
  for (const char* name : {"bare GET", "client get", "client patch (set with merge)", "poll of 100 unchanged documents",
                           "decode and diff of 100 unchanged"})
    std::printf("%-34s %12.3f %9.2fx\n", name, median(samples[name]), median(samples[name]) / base);
  // Sets CPU time against the wall time of the bare GET, so this ratio mixes two clocks.
  std::printf("%-34s %12.3f %9.2fx\n", "poll of 100: UI-thread CPU",
              median(cpuSamples["poll of 100 unchanged documents"]),
              median(cpuSamples["poll of 100 unchanged documents"]) / base);

  // The database holds a pointer to auth and so goes first, and both go while the stack still
  // runs.
  w.db.reset();
  w.auth.reset();
  stack.quit();
  // run() must have returned before the thread object is destroyed, as Qt aborts on destroying a
  // running QThread.
  stack.wait();
  return 0;
}
