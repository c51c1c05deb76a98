#include "object_store.h"

#include "model/session_journal.h"

#include "app_dirs.h"

#include <engine/task.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>

#include <coroutine>
#include <deque>
#include <stdexcept>

namespace {

// One open at a time, in call order; a failed open lets the next one run.
class OpenQueue {
 public:
  struct Turn {
    OpenQueue* q;
    bool await_ready() {
      if (!q->busy_) {
        q->busy_ = true;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> h) { q->waiting_.push_back(h); }
    void await_resume() {}
  };
  // Ends a turn on every way out of the step.
  struct Release {
    OpenQueue* q;
    ~Release() { q->release(); }
  };
  Turn turn() { return Turn{this}; }

 private:
  void release() {
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    auto next = waiting_.front();
    waiting_.pop_front();
    // The next open starts from the event loop, not inside the frame that is ending.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
  }
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
};

OpenQueue& queue() {
  static OpenQueue q;
  return q;
}

ObjectDatabase& openDatabase() {
  static ObjectDatabase db;
  return db;
}

// The outer optional is empty until the first successful open, so no uid (not even the
// guest's none) counts as already open before it.
std::optional<std::optional<QString>>& currentUid() {
  static std::optional<std::optional<QString>> uid;
  return uid;
}

QCoro::Task<ObjectDatabase> openStep(std::optional<QString> uid) {
  if (currentUid() && *currentUid() == uid && openDatabase() && openDatabase()->isOpen()) {
    // A copy: QCoro moves from whatever lvalue co_return is given.
    ObjectDatabase same = openDatabase();
    co_return same;
  }
  // Refused before the close: a switch that cannot happen leaves the current database open.
  if (uid && !isSafeAccountId(*uid))
    throw std::invalid_argument("Refusing to open a local database for an account id that is not a safe name");
  if (auto previous = std::exchange(openDatabase(), nullptr)) co_await previous->close();
  const QString dir = databaseDirectoryFor(uid);
  makePrivateDirectory(dir);
  try {
    auto opening = objectdb::Database::open(dir, objectStoreSchemas());
    ObjectDatabase db = co_await std::move(opening);
    // Sessions whose program died before their final save are stored before anyone reads.
    auto recovering = recoverJournaledSessions(db);
    co_await std::move(recovering);
    openDatabase() = db;
    currentUid() = uid;
    co_return db;
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("Local database open failed for user %1 in %2: %3")
                              .arg(uid ? *uid : QStringLiteral("guest"), dir, QString::fromUtf8(e.what()));
    throw;
  }
}

}  // namespace

bool isSafeAccountId(const QString& uid) {
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
  return uid != QLatin1String("guest") && safe.match(uid).hasMatch();
}

QCoro::Task<ObjectDatabase> openObjectStoreForUser(std::optional<QString> uid) {
  OpenQueue& q = queue();
  co_await q.turn();
  OpenQueue::Release release{&q};
  auto step = openStep(std::move(uid));
  co_return co_await std::move(step);
}

QCoro::Task<void> withObjectStoreClosed(std::optional<QString> uid, std::function<void()> step) {
  OpenQueue& q = queue();
  co_await q.turn();
  OpenQueue::Release release{&q};
  if (currentUid() && *currentUid() == uid) {
    if (auto open = std::exchange(openDatabase(), nullptr)) co_await open->close();
    currentUid().reset();
  }
  step();
}

QString databaseDirectoryFor(const std::optional<QString>& uid) {
  if (uid && !isSafeAccountId(*uid))
    throw std::invalid_argument("Refusing a local database folder for an account id that is not a safe name");
  return migratedFromDocuments(QStringLiteral("users")) + QLatin1Char('/') + (uid ? *uid : QStringLiteral("guest"));
}

ObjectDatabase currentDatabase() {
  const ObjectDatabase& db = openDatabase();
  return db && db->isOpen() ? db : nullptr;
}

objectdb::Collection<Session> sessions(const ObjectDatabase& db) { return db->collection<Session>(); }
objectdb::Collection<AppSettings> appSettings(const ObjectDatabase& db) { return db->collection<AppSettings>(); }
objectdb::Collection<CachedResume> cachedResumes(const ObjectDatabase& db) { return db->collection<CachedResume>(); }
objectdb::Collection<TailoredResume> tailoredResumes(const ObjectDatabase& db) {
  return db->collection<TailoredResume>();
}
objectdb::Collection<StickyNote> stickyNotes(const ObjectDatabase& db) { return db->collection<StickyNote>(); }

QCoro::Task<void> resetObjectStoreForTesting() {
  OpenQueue& q = queue();
  co_await q.turn();
  OpenQueue::Release release{&q};
  if (auto db = std::exchange(openDatabase(), nullptr)) co_await db->close();
  currentUid().reset();
}
