/*
 * Writes a finished session to the local database and then syncs it, in two detached coroutines
 * that report through the events in SessionSave. startSessionSave starts writeSession, which sets
 * saved after the commit and hands synced on to runSync. Each path through the coroutines sets its
 * event, failures included, so a waiter is not left hanging.
 */
#include "components/session/session_save.h"

#include "core/llm_service.h"
#include "model/session_journal.h"
#include "model/settings_writer.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QDebug>

namespace {

// Clears the session's pending-sync mark once its sync went through; a mark left behind is synced
// again at the next start.
QCoro::Task<void> runSync(QCoro::Task<bool> syncing, ObjectDatabase db, QString sessionId,
                          std::shared_ptr<engine::OnceEvent> synced) {
  try {
    const bool done = co_await std::move(syncing);
    // The database may have been closed while the sync ran; the mark then stays.
    if (done && db->isOpen()) {
      auto clearing = db->writeTxn([sessionId](objectdb::WriteTxn& txn) { journal::removeAll(txn, sessionId); });
      co_await std::move(clearing);
    }
  } catch (...) {
    engine::logFailure("Session sync failed: ", std::current_exception());
  }
  synced->set();
}

QCoro::Task<void> writeSession(ObjectDatabase db, Session record, SessionSync sync,
                               std::shared_ptr<engine::OnceEvent> saved, std::shared_ptr<engine::OnceEvent> synced,
                               const QLoggingCategory& log) {
  std::exception_ptr failure;
  try {
    const QString sessionId = record.id.value_or(QString());
    // One transaction: the session, its checkpoints gone and its sync marked as not yet done.
    auto writing = db->writeTxn([record, sessionId](objectdb::WriteTxn& txn) mutable {
      txn.put(record);
      // Has to come before the put below, or it would remove the new pending mark along with the
      // checkpoints.
      journal::removeAll(txn, sessionId);
      journal::put(txn, sessionId, QString::fromLatin1(journal::kSyncPending), {});
    });
    co_await std::move(writing);
    qCInfo(log) << "session saved";
    // Set before the settings are read, so waiters on the local write do not wait for the sync.
    // The error handling below also uses it to tell a failed write from a later failure.
    saved->set();
    auto reading = readAppSettings(db);
    const std::optional<AppSettings> settings = co_await std::move(reading);
    const bool upload = settings ? settings->syncEnabled : false;
    if (sync) {
      engine::spawn(runSync(sync(record, upload), db, sessionId, synced), "session sync");
    } else {
      synced->set();
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!saved->isSet()) {
    engine::logFailure("Local database write of the session failed: ", failure);
    saved->set(failure);
  } else {
    engine::logFailure("Session sync failed: ", failure);
  }
  synced->set();
}

}  // namespace

SessionSave startSessionSave(ObjectDatabase db, const std::function<Session()>& record, SessionSync sync,
                             const QLoggingCategory& log) {
  SessionSave save{std::make_shared<engine::OnceEvent>(), nullptr};
  if (!db) {
    // With no database there is nothing to wait for: saved is set at once and synced stays null,
    // so callers must check it.
    save.saved->set();
    return save;
  }
  save.synced = std::make_shared<engine::OnceEvent>();
  // record() runs here, before this function returns, not inside the coroutine. The coroutine
  // keeps log by reference, so the category must outlive the save.
  engine::spawn(writeSession(std::move(db), record(), std::move(sync), save.saved, save.synced, log), "session save");
  return save;
}
