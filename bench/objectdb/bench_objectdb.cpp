// The local database under a realistic history: 1,000 sessions with ten 100 KB screenshots each,
// plus one 5 MB session. Each figure is printed with its ratio to the same work done directly
// against SQLite in the same run.
#include "object_store.h"
#include "seed_sessions.h"
#include "model/schema.h"
#include "model/session_query.h"

#include <objectdb/database.h>

#include <test_loop.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>

using testing_support::runTask;

namespace {

// Fills a temporary database once, then times the same jobs through the object layer and through a
// raw SQLite connection to the same file. main builds the fixture and sets the global pointer
// before any benchmark runs, because they all reach the connections and the big session through
// it. runTask drives the object layer's tasks to their end. The checkpoint pair stores the big
// session over itself, so the row count and the 50 nodes checked by the reads stay valid. A
// reporter keeps the times by name for the ratios printed at the end.
struct Fixture {
  QTemporaryDir dir;
  ObjectDatabase db;
  objectdb::Id bigId = 0;
  Session big;
  sqlite3* raw = nullptr;  // a second connection for the baselines

  Fixture() {
    db = runTask(objectdb::Database::open(dir.path(), objectStoreSchemas()));
    // The buffer starts uninitialized, so the loop must write every byte. i * 131 alone would
    // repeat every 256 bytes; the XOR with i >> 7 varies it between blocks. For i = 128, 16768 ^ 1
    // is 16769, stored as its low byte, 129.
    QByteArray shot(100 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < shot.size(); ++i) shot[i] = static_cast<char>((i * 131) ^ (i >> 7));
    // The largest offset below is 999 hours, about 42 days, so these sessions all start before the
    // big one, which is stamped with the current time.
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-400);
    bench_support::putSessions(db, 1000, [&](int i) {
      Session s = bench_support::pastSession(i, t0);
      // 3571 shares no factor with 1000, so the 1,000 sessions get 1,000 different hours: i = 1
      // gives hour 571, i = 2 gives hour 142.
      s.startTime = t0.addSecs(i * 3571L % 1000 * 3600);  // stored out of time order
      s.endTime = s.startTime->addSecs(3600);
      s.companyDomain = QStringLiteral("company%1.example").arg(i % 37);
      // Every third session has no evaluation, so the list meets both null and text: i = 3 stores
      // none, i = 4 stores an overall of 4.
      s.evaluationJson = i % 3 ? std::optional<QString>(QStringLiteral("{\"overall\":%1}").arg(i % 100)) : std::nullopt;
      std::vector<SpeakerNode> nodes;
      for (int k = 0; k < 40; ++k) {
        SpeakerNode n;
        n.text = QStringLiteral("A line of the conversation, number %1, long enough to be realistic.").arg(k);
        n.timestamp = s.startTime->addSecs(k * 60);
        // Of 40 lines, numbers 0, 4 and so on up to 36 carry an image, ten per session. The copies
        // share one buffer in memory.
        if (k % 4 == 0) n.images = std::vector<ImageAttachment>{{shot}};
        nodes.push_back(std::move(n));
      }
      s.transcript = Transcript{std::move(nodes)};
      return s;
    });
    // 50 images of 102,400 bytes make 5,120,000 bytes of image data.
    big = checkpoint(shot, 50);
    runTask(sessions(db).put(big));
    bigId = big.isarId;
    // Opened after the fill, and writable because the checkpoint baseline updates a row through
    // it.
    sqlite3_open_v2(db->filePath().toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The same connection settings as the database layer's own.
    sqlite3_exec(raw, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  }
  static Session checkpoint(const QByteArray& shot, int images) {
    Session s;
    s.id = QStringLiteral("live");
    s.title = QStringLiteral("Live");
    s.startTime = QDateTime::currentDateTime();
    std::vector<SpeakerNode> nodes;
    for (int k = 0; k < images; ++k) {
      SpeakerNode n;
      n.text = QStringLiteral("Line %1").arg(k);
      QByteArray own = shot;
      // The write detaches own from shot, so each image also has its own buffer.
      own[0] = static_cast<char>(k);  // each screenshot its own bytes
      n.images = std::vector<ImageAttachment>{{own}};
      nodes.push_back(std::move(n));
    }
    s.transcript = Transcript{std::move(nodes)};
    return s;
  }
};

Fixture* fixture = nullptr;

void SessionList(benchmark::State& state) {
  const SessionQuery list = SessionQuery(sessions(fixture->db)).sortByStartTimeDesc();
  for (auto _ : state) {
    auto summaries = runTask(list.findSummaries());
    // The 1,000 past sessions plus the big one.
    if (summaries.size() != 1001) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(summaries);
  }
}

void SessionListSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(fixture->raw,
                     "SELECT isarId, title, startTime, endTime, interviewType, companyName, companyDomain, "
                     "evaluationJson FROM Session ORDER BY startTime DESC, isarId DESC",
                     -1, &st, nullptr);
  auto text = [&](int c) -> std::optional<QString> {
    // NULL is tested first so that a missing value stays apart from an empty string.
    if (sqlite3_column_type(st, c) == SQLITE_NULL) return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
  };
  auto date = [&](int c) -> std::optional<QDateTime> {
    if (sqlite3_column_type(st, c) == SQLITE_NULL) return std::nullopt;
    // The column holds microseconds and Qt takes milliseconds, hence the division by 1000.
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, c) / 1000);
  };
  for (auto _ : state) {
    std::vector<SessionSummary> out;
    // One explicit transaction spans the whole scan, so the steps read a single snapshot.
    sqlite3_exec(fixture->raw, "BEGIN", nullptr, nullptr, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      SessionSummary s;
      s.isarId = sqlite3_column_int64(st, 0);
      s.title = text(1);
      s.startTime = date(2);
      s.endTime = date(3);
      s.interviewType = static_cast<InterviewType>(sqlite3_column_int(st, 4));
      s.companyName = text(5);
      s.companyDomain = text(6);
      s.evaluationJson = text(7);
      out.push_back(std::move(s));
    }
    // Rewinds the statement, so that one prepared before the loop serves every iteration.
    sqlite3_reset(st);
    sqlite3_exec(fixture->raw, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
  }
  sqlite3_finalize(st);
}

void WholeSessionRead(benchmark::State& state) {
  auto collection = sessions(fixture->db);
  for (auto _ : state) {
    auto s = runTask(collection.get(fixture->bigId));
    if (!s || s->transcript->nodes->size() != 50) state.SkipWithError("wrong session");
    benchmark::DoNotOptimize(s);
  }
}

void WholeSessionReadSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(fixture->raw, "SELECT * FROM Session WHERE isarId = ?", -1, &st, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, fixture->bigId);
    std::vector<QVariant> row;
    if (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // SELECT * fixes no column types here, so each value is converted by the storage class
        // SQLite reports for it.
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<qint64>(sqlite3_column_int64(st, c)));
            break;
          case SQLITE_TEXT:
            row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
            break;
          case SQLITE_BLOB:
            row.emplace_back(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c)));
            break;
          default:
            // Other storage classes, NULL among them, add an invalid QVariant, which keeps one
            // entry per column.
            row.emplace_back();
        }
      }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(row);
  }
  sqlite3_finalize(st);
}

// Time the UI thread spends in a checkpoint store of a 5 MB session; the write itself runs on
// the database thread and is awaited outside the measurement.
void CheckpointWriteUiBlocking(benchmark::State& state) {
  auto collection = sessions(fixture->db);
  Session s = fixture->big;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto task = collection.put(s);
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // Waits for the store to finish, so that the next iteration's put does not start while this
    // write is still pending.
    runTask(std::move(task));
  }
}

// The same store done on the calling thread, straight into SQLite: encoding and write.
void CheckpointWriteSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(fixture->raw, "UPDATE Session SET title = ?, transcript = ? WHERE isarId = ?", -1, &st, nullptr);
  Session s = fixture->big;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // blob must outlive the step below: SQLITE_STATIC makes SQLite read the bytes in place instead
    // of copying them.
    const objectdb::Value blob = stored::fromTranscript(s.transcript);
    const QByteArray& bytes = std::get<QByteArray>(blob);
    // IMMEDIATE takes the write lock at once instead of at the UPDATE.
    sqlite3_exec(fixture->raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(st, 1, "Live", -1, SQLITE_STATIC);
    sqlite3_bind_blob64(st, 2, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, fixture->bigId);
    sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_exec(fixture->raw, "COMMIT", nullptr, nullptr, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  sqlite3_finalize(st);
}

BENCHMARK(SessionList)->Unit(benchmark::kMillisecond);
BENCHMARK(SessionListSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeSessionRead)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeSessionReadSqlite)->Unit(benchmark::kMillisecond);
// Only the manual time counts towards a benchmark's minimum run time, so a fixed count bounds the
// untimed waiting. It also adds the suffix that main uses in its lookup.
BENCHMARK(CheckpointWriteUiBlocking)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(CheckpointWriteSqlite)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// Keeps each run's mean time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The time is in the run's own unit, milliseconds or microseconds, so a ratio is meaningful
    // only between two benchmarks registered with the same unit.
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Runs before the fill, so a call for help exits without building the database.
  benchmark::Initialize(&argc, argv);
  std::fprintf(stderr, "Filling the database (about 1 GB)...\n");
  Fixture f;
  fixture = &f;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* label, const std::string& ours, const std::string& base, const char* limit) {
    // Checked with count because operator[] would insert a zero for a benchmark that a filter left
    // out.
    if (!reporter.times.count(ours) || !reporter.times.count(base)) return;
    std::printf("%-44s %10.3f vs %10.3f (ratio %.2f; limit %s)\n", label, reporter.times[ours], reporter.times[base],
                reporter.times[ours] / reporter.times[base], limit);
  };
  std::printf("\n");
  ratio("session list, 8 projections (ms)", "SessionList", "SessionListSqlite", "20 ms");
  ratio("whole 5 MB session read (ms)", "WholeSessionRead", "WholeSessionReadSqlite", "10 ms");
  ratio("5 MB checkpoint, UI thread blocked (us)", "CheckpointWriteUiBlocking/iterations:30/manual_time",
        "CheckpointWriteSqlite/iterations:30/manual_time", "1000 us");
  // Both connections close before f is destroyed at the return, when QTemporaryDir deletes the
  // files; Windows can refuse to delete a file that is still open.
  sqlite3_close(f.raw);
  runTask(f.db->close());
  return 0;
}
