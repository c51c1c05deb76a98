// The history page over 1,000 stored sessions with 50 screenshots each: first painted list, a
// search keystroke to repaint, and a store change to the updated list, each against the same
// summary query run directly on SQLite in the same run.
#include "bench_stats.h"
#include "seed_sessions.h"
#include "components/post_sessions/session_card.h"
#include "components/post_sessions/session_list_view.h"
#include "components/post_sessions/sessions_page.h"
#include "fonts_icons.h"
#include "object_store.h"
#include "model/schema.h"
#include "theme.h"

#include <objectdb/database.h>

#include <test_loop.h>

#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using bench_support::median;
// Times one pass over all stored sessions in milliseconds. The clock starts before the statement
// is prepared and also covers filling SessionSummary values, so the baseline pays for string and
// date conversion as well as for stepping through rows. The vector is still alive when the clock
// is read, so freeing it is not counted.
double sqliteSummaries(sqlite3* raw) {
  QElapsedTimer t;
  t.start();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT isarId, title, startTime, endTime, interviewType, companyName, companyDomain, "
                     "evaluationJson FROM Session ORDER BY startTime DESC, isarId DESC",
                     -1, &st, nullptr);
  std::vector<SessionSummary> out;
  // BEGIN is deferred: the read snapshot starts at the first step and then holds until COMMIT.
  sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    SessionSummary s;
    s.isarId = sqlite3_column_int64(st, 0);
    // A NULL column skips the assignment, so the field keeps its default instead of turning into
    // an empty string.
    if (sqlite3_column_type(st, 1) != SQLITE_NULL)
      s.title =
          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
    // The column counts microseconds: 1,700,000,000,000,000 divided by 1000 gives the milliseconds
    // Qt expects.
    s.startTime = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, 2) / 1000);
    s.endTime = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, 3) / 1000);
    s.interviewType = static_cast<InterviewType>(sqlite3_column_int(st, 4));
    if (sqlite3_column_type(st, 5) != SQLITE_NULL)
      s.companyName =
          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 5)), sqlite3_column_bytes(st, 5));
    if (sqlite3_column_type(st, 7) != SQLITE_NULL)
      s.evaluationJson =
          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 7)), sqlite3_column_bytes(st, 7));
    out.push_back(std::move(s));
  }
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QApplication, which loads its platform plugin while being constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  registerAppFonts();
  QTemporaryDir dir;
  ObjectDatabase db = runTask(objectdb::Database::open(dir.path(), objectStoreSchemas()));
  std::fprintf(stderr, "Filling the database...\n");
  // One 2 KB buffer serves every image: 1,000 sessions of 50 lines give 50,000 images, about 102
  // MB handed to the store.
  QByteArray shot(2048, 'x');
  const QDateTime t0 = QDateTime::currentDateTime().addDays(-400);
  bench_support::putSessions(db, 1000, [&](int i) {
    Session s = bench_support::pastSession(i, t0);
    // Multiples of 3 stay without an evaluation, 334 of the 1,000; session 250, for example, gets
    // a score of 50.
    if (i % 3) s.evaluationJson = QStringLiteral(R"({"overallScore":%1,"summary":"Steady answers."})").arg(i % 100);
    std::vector<SpeakerNode> nodes;
    for (int k = 0; k < 50; ++k) {
      SpeakerNode n;
      n.text = QStringLiteral("Line %1").arg(k);
      n.images = std::vector<ImageAttachment>{{shot}};
      nodes.push_back(std::move(n));
    }
    s.transcript = Transcript{std::move(nodes)};
    return s;
  });
  sqlite3* raw = nullptr;
  // A second connection to the store's own file, opened once the filling is done, so both sides
  // read the same rows.
  sqlite3_open_v2(db->filePath().toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::vector<double> base;
  for (int i = 0; i < 15; ++i) base.push_back(sqliteSummaries(raw));
  const double baseline = median(base);

  std::vector<double> first, keystroke, change, write;
  int cards = 0;
  // The page is a child of the host, so each round destroys both and the next one starts from
  // construction again. Titles renamed in earlier rounds stay in the database.
  for (int round = 0; round < 5; ++round) {
    QWidget host;
    host.resize(1100, 760);
    QElapsedTimer t;
    t.start();
    auto* page = new SessionsPage(db, &host);
    page->resize(host.size());
    host.show();
    waitUntil([&] { return page->shown() == SessionsPage::Shown::list; }, 30000);
    // grab renders synchronously, so the clock stops after painting and not merely once the list
    // is ready.
    host.grab();
    first.push_back(t.nsecsElapsed() / 1e6);
    const QStringList queries{"interview 1", "interview 12", "interview 123", "interview 12", "company 3", ""};
    for (const QString& q : queries) {
      t.restart();
      // Unlike the other two measurements there is no wait here: the sample covers what setText
      // and grab do before they return. Six queries in five rounds give 30 samples.
      page->searchText().setText(q);
      host.grab();
      keystroke.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int k = 0; k < 3; ++k) {
      // The newest sessions, so the change shows in the cards in view.
      Session s = *runTask(sessions(db).get(page->listed()[static_cast<std::size_t>(k)]->isarId));
      s.title = QStringLiteral("Renamed %1 %2").arg(round).arg(k);
      // Round and index make each of the 15 titles unique, so a card left from an earlier rename
      // cannot end the wait below too soon.
      const QString expected = *s.title;
      t.restart();
      runTask(sessions(db).put(s));
      // The clock is not restarted after this, so the change figure sampled below includes the
      // write.
      write.push_back(t.nsecsElapsed() / 1e6);
      waitUntil(
          [&] {
            // Looks at the cards themselves, not at the listed data, so the wait ends only when
            // the new title has reached a card.
            for (SessionCard* c : page->shownCards())
              if (c->summary().title == expected) return true;
            return false;
          },
          30000);
      host.grab();
      change.push_back(t.nsecsElapsed() / 1e6);
    }
    cards = page->listView()->cardCount();
  }
  // The ratio divides by the same query baseline for every row: 45 ms against 9 ms prints 5.0. The
  // limit is printed text and is not compared with the result.
  auto line = [&](const char* label, double ours, const char* limit) {
    std::printf("%-46s %9.2f ms vs %7.2f ms (ratio %.1f; limit %s)\n", label, ours, baseline, ours / baseline, limit);
  };
  std::printf("\nbaseline: the summary query directly on SQLite, median %.2f ms\n", baseline);
  line("history page to first painted list (median)", median(first), "100 ms");
  line("search keystroke to repaint (median)", median(keystroke), "16 ms");
  line("store change to updated list (median)", median(change), "30 ms");
  std::printf("  of which the store's own write of the record: median %.2f ms\n", median(write));
  std::printf("cards built for 1,000 sessions: %d\n", cards);
  // Closing needs all statements finalized, which sqliteSummaries does before it returns.
  sqlite3_close(raw);
  runTask(db->close());
  return 0;
}
