/*
 * Applies a session's rename, removal and review lookup to the local database and to the account's
 * copy. The public methods hand their keys to free coroutines, which open the current database
 * themselves and run local writes in transactions. The order differs by operation: a rename goes
 * local first, a removal goes to the account first. Failures of local writes are logged here and
 * turned into a result or passed over.
 */
#include "components/post_sessions/session_record_store.h"

#include "components/post_sessions/history_services.h"
#include "model/session_query.h"
#include "object_store.h"

#include <engine/failure_log.h>
#include <engine/task.h>
#include <engine/with_timeout.h>

#include <QDebug>

#include <stdexcept>

// The store's work runs in coroutines that take the session's keys as values: the page that
// holds the store may be gone before they end.
namespace {

QCoro::Task<void> renameRecord(objectdb::Id isarId, std::optional<QString> sessionId, QString title) {
  if (ObjectDatabase db = currentDatabase()) {
    try {
      auto task = db->writeTxn([isarId, title](objectdb::WriteTxn& txn) {
        auto stored = txn.get<Session>(isarId);
        // With no stored record nothing is put, so renaming cannot bring back a session deleted
        // meanwhile. The account's copy is renamed regardless of this result.
        if (!stored) return false;
        stored->title = title;
        txn.put(*stored);
        return true;
      });
      co_await std::move(task);
    } catch (...) {
      engine::logFailure("Session rename (local) failed: ", std::current_exception());
    }
  }
  // Outside the try block, so an exception from the account's rename reaches whoever awaits the
  // task.
  if (sessionId) {
    auto task = historyServices().renameSynced(*sessionId, title);
    co_await std::move(task);
  }
}

QCoro::Task<SessionRecordStore::Deleted> removeRecord(objectdb::Id isarId, std::optional<QString> sessionId) {
  using Deleted = SessionRecordStore::Deleted;
  // A session without an id has no account copy to remove and goes straight to the local record.
  if (sessionId) {
    std::optional<QString> failure;
    // Signed in without a proxy session token the account's copy cannot be removed: deleting only
    // the record would leave that copy behind as if it were gone.
    if (historyServices().account.uid() && !historyServices().account.proxyToken()) {
      failure = QStringLiteral("no proxy session token");
    } else {
      try {
        auto task = historyServices().deleteSynced(*sessionId);
        co_await std::move(task);
      } catch (...) {
        failure = QString::fromStdString(engine::describeException(std::current_exception()));
      }
    }
    // A missing token and a thrown error both end here, before the local record is touched, so the
    // user can try the deletion again.
    if (failure) {
      qDebug().noquote() << "Cloud session delete failed: " + *failure;
      co_return Deleted::keptForTheAccount;
    }
  }
  if (ObjectDatabase db = currentDatabase()) {
    try {
      auto task = sessions(db).remove(isarId);
      co_await std::move(task);
    } catch (...) {
      engine::logFailure("Session delete (local) failed: ", std::current_exception());
      // By now the account's copy, if the session had an id, has already been removed; only the
      // record is left.
      co_return Deleted::keptLocally;
    }
  }
  co_return Deleted::both;
}

QCoro::Task<bool> storeReviewText(std::optional<QString> sessionId, QString json) {
  ObjectDatabase db = currentDatabase();
  if (!db || !sessionId) co_return false;
  try {
    // Finds the record by session id, the one key passed in. The query is captured by value, and
    // the search runs inside the transaction so that the record read is the one written back.
    objectdb::QueryParams spec = SessionQuery(sessions(db)).idEqualTo(*sessionId).query().spec();
    spec.limit = 1;
    auto task = db->writeTxn([spec, json](objectdb::WriteTxn& txn) {
      auto found = txn.find<Session>(spec);
      if (found.empty()) return false;
      found.front().evaluationJson = json;
      txn.put(found.front());
      return true;
    });
    co_return co_await std::move(task);
  } catch (...) {
    engine::logFailure("Evaluation cache write failed: ", std::current_exception());
    co_return false;
  }
}

QCoro::Task<SessionRecordStore::Review> lookUp(std::optional<QString> sessionId, std::optional<QString> recordJson) {
  SessionRecordStore::Review review;
  // Text that does not parse counts as no review and falls through to the account.
  if (auto report = EvaluationReport::tryParse(recordJson)) {
    review.lookup = ReviewLookup::found;
    review.report = std::move(report);
    co_return review;
  }
  const std::optional<QString> uid = historyServices().account.uid();
  if (!uid || !sessionId) co_return review;
  // Set before the read, so a timeout also reports the account as asked, with lookup then saying
  // unavailable.
  review.askedAccount = true;
  try {
    auto read = engine::withTimeout(historyServices().readEvaluationResult(*uid, *sessionId),
                                    historyServices().evaluationReadTimeoutMs);
    const QVariant value = co_await std::move(read);
    std::optional<QString> text;
    // An invalid or null value leaves the text empty and the lookup absent. A value of another
    // type, such as a number, throws into the catch below and becomes unavailable instead.
    if (value.isValid() && !value.isNull()) {
      if (value.typeId() != QMetaType::QString) throw std::runtime_error("the stored review is not text");
      text = value.toString();
    }
    review.report = EvaluationReport::tryParse(text);
    if (review.report) {
      review.lookup = ReviewLookup::found;
      auto storing = storeReviewText(sessionId, *text);
      // storeReviewText() returns false rather than throwing, so a failed write still yields a
      // found review, just without storedJson.
      if (co_await std::move(storing)) review.storedJson = text;
    }
  } catch (...) {
    engine::logFailure("Evaluation read failed: ", std::current_exception());
    review.lookup = ReviewLookup::unavailable;
    review.report.reset();
  }
  co_return review;
}

}  // namespace

// Not a coroutine itself: the members are copied into the arguments during the call, so the
// returned task does not use this object.
QCoro::Task<void> SessionRecordStore::rename(QString title) const {
  return renameRecord(isarId_, sessionId_, std::move(title));
}

QCoro::Task<SessionRecordStore::Deleted> SessionRecordStore::remove() const {
  return removeRecord(isarId_, sessionId_);
}

QCoro::Task<SessionRecordStore::Review> SessionRecordStore::lookUpReview(std::optional<QString> recordJson) const {
  return lookUp(sessionId_, std::move(recordJson));
}

QCoro::Task<bool> SessionRecordStore::storeReview(QString json) const {
  return storeReviewText(sessionId_, std::move(json));
}
