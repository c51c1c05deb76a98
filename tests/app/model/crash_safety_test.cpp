// A writer killed at random points never leaves a damaged database or a half checkpoint behind.
#include "checkpoint_fixture.h"
#include "model/schema.h"
#include "model/session_query.h"

#include <objectdb/database.h>

#include <test_loop.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {
// The last count the writer reported as committed.
int lastReported(const QByteArray& output) {
  int last = -1;
  for (const QByteArray& line : output.split('\n'))
    if (line.startsWith("committed ")) last = line.mid(10).toInt();
  return last;
}
}  // namespace

TEST(CrashSafety, EveryReopenAfterSigkillIsIntactAndHoldsTheLastCommittedCheckpoint) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QRandomGenerator random(20261216);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    QProcess writer;
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.setProgram(QStringLiteral(CHECKPOINT_WRITER));
    writer.setArguments({dir.path()});
    writer.start();
    ASSERT_TRUE(writer.waitForStarted(10000));
    QByteArray output;
    ASSERT_TRUE(waitUntil(
        [&] {
          output += writer.readAllStandardOutput();
          return lastReported(output) >= 0 || writer.state() == QProcess::NotRunning;
        },
        30000))
        << "the writer committed nothing";
    ASSERT_EQ(writer.state(), QProcess::Running) << output.toStdString();
    // Kill somewhere inside a later write: anywhere from at once to a few checkpoints on.
    testing_support::spin(static_cast<int>(random.bounded(0, 250)));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(10000));
    output += writer.readAllStandardOutput();
    const int reported = lastReported(output);

    auto db = runTask(objectdb::Database::open(dir.path(), objectStoreSchemas()));
    const QStringList integrity =
        runTask(db->readTxn([](objectdb::Txn& txn) { return txn.pragma(QStringLiteral("integrity_check")); }));
    EXPECT_EQ(integrity, QStringList{"ok"});
    auto sessions = db->collection<Session>();
    EXPECT_EQ(runTask(sessions.count()), 1);
    const auto stored = runTask(SessionQuery(sessions).idEqualTo(QStringLiteral("live-session")).findFirst());
    ASSERT_TRUE(stored);
    const int count = wholeCheckpoint(*stored);
    // The kill may land between a commit and its report, never before the reported one.
    const int next = reported == 60 ? 1 : reported + 1;
    EXPECT_TRUE(count == reported || count == next) << "reported " << reported << ", stored " << count;
    runTask(db->close());
  }
}
