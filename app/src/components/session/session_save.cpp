#include "components/session/session_save.h"

#include "core/llm_service.h"
#include "model/settings_writer.h"

#include <engine/task.h>

#include <QDebug>

namespace {

QCoro::Task<void> runSync(QCoro::Task<void> syncing, std::shared_ptr<OnceEvent> synced) {
  try {
    co_await std::move(syncing);
  } catch (...) {
    logSessionFailure("Session sync failed: ", std::current_exception());
  }
  synced->set();
}

QCoro::Task<void> writeSession(ObjectDatabase db, Session record, SessionSync sync, std::shared_ptr<OnceEvent> synced,
                               const QLoggingCategory& log) {
  try {
    auto writing = db->writeTxn([record](objectdb::WriteTxn& txn) mutable { txn.put(record); });
    co_await std::move(writing);
    qCInfo(log) << "session saved";
    auto reading = readAppSettings(db);
    const std::optional<AppSettings> settings = co_await std::move(reading);
    const bool upload = settings ? settings->syncEnabled : false;
    if (sync) {
      engine::spawn(runSync(sync(record, upload), synced), "session sync");
    } else {
      synced->set();
    }
  } catch (...) {
    logSessionFailure("Local database write of the session failed: ", std::current_exception());
    synced->set();
  }
}

QCoro::Task<void> writeThenSet(QCoro::Task<void> write, std::shared_ptr<OnceEvent> saved) {
  co_await std::move(write);
  saved->set();
}

}  // namespace

void logSessionFailure(const char* prefix, std::exception_ptr error) {
  qDebug().noquote() << QString::fromUtf8(prefix) + answers::failureText(error);
}

SessionSave startSessionSave(ObjectDatabase db, const std::function<Session()>& record, SessionSync sync,
                             const QLoggingCategory& log) {
  SessionSave save{std::make_shared<OnceEvent>(), nullptr};
  if (!db) {
    save.saved->set();
    return save;
  }
  save.synced = std::make_shared<OnceEvent>();
  auto write = writeSession(std::move(db), record(), std::move(sync), save.synced, log);
  engine::spawn(writeThenSet(std::move(write), save.saved), "session save");
  return save;
}
