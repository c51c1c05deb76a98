// Writes checkpoints of one growing session until it is killed, printing each committed count.
#include "checkpoint_fixture.h"
#include "model/schema.h"
#include "model/session_query.h"

#include <objectdb/database.h>

#include <test_loop.h>

#include <QCoreApplication>

#include <cstdio>

namespace {
QCoro::Task<void> writeForever(QString dir) {
  auto opening = objectdb::Database::open(dir, objectStoreSchemas());
  auto db = co_await std::move(opening);
  auto sessions = db->collection<Session>();
  auto find = SessionQuery(sessions).idEqualTo(QStringLiteral("live-session")).findFirst();
  const auto existing = co_await std::move(find);
  int count = existing ? wholeCheckpoint(*existing) : 0;
  if (count < 0) {
    std::fputs("found a damaged checkpoint\n", stdout);
    std::exit(2);
  }
  for (;;) {
    ++count;
    if (count > 60) count = 1;  // keep the session between a few hundred kilobytes and ~3 MB
    Session s = checkpointSession(count);
    if (existing) s.isarId = existing->isarId;
    auto put = sessions.put(s);
    co_await std::move(put);
    std::printf("committed %d\n", count);
    std::fflush(stdout);
  }
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 1;
  testing_support::runTask(writeForever(QString::fromLocal8Bit(argv[1])));
  return 0;
}
