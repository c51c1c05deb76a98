/*
 * Builds the table of calls through which the history views reach the account, the cloud and the
 * native core. Each entry wraps one real call and passes its arguments on. The table is created on
 * first use and then shared, so replacing an entry affects later callers everywhere until a reset.
 */
#include "components/post_sessions/history_services.h"

#include "backend_api.h"
#include "cloud_sync.h"
#include "native/api.h"

#include <cloud/firestore.h>

namespace {

QCoro::Task<QVariant> readEvaluationDocument(QString uid, QString sessionId) {
  auto ref = cloud::Firestore::instance()
                 .collection(QStringLiteral("Users"))
                 .doc(uid)
                 .collection(QStringLiteral("Sessions"))
                 .doc(sessionId)
                 .collection(QStringLiteral("Evaluations"))
                 .doc(QStringLiteral("current"));
  auto task = cloud::Firestore::instance().get(ref);
  cloud::DocumentSnapshot snap = co_await std::move(task);
  // A missing document ends here with an invalid variant, so the caller can tell "no review
  // stored" from a failed read, which throws out of the await.
  if (!snap.exists) co_return QVariant();
  co_return snap.get(QStringLiteral("result"));
}

QCoro::Task<void> sendFeedback(QString token, QString message) {
  auto task = native::submitFeedback(token, message);
  co_await std::move(task);
}

}  // namespace

HistoryServices HistoryServices::defaults() {
  HistoryServices s;
  s.account = AccountReaders::signedIn();
  s.deleteSynced = [](QString id) { return deleteSyncedSession(std::move(id)); };
  s.renameSynced = [](QString id, QString title) { return renameSyncedSession(std::move(id), std::move(title)); };
  s.readEvaluationResult = [](QString uid, QString id) {
    return readEvaluationDocument(std::move(uid), std::move(id));
  };
  s.requestEvaluation = [](QByteArray payload, QString id, QString token) {
    // The leading :: is needed: inside this member function the plain name would find the table's
    // own field instead of the free function.
    return ::requestEvaluation(std::move(payload), std::move(id), std::move(token));
  };
  s.syncSessionOnFinish = [](Session session, bool upload) {
    return ::syncSessionOnFinish(std::move(session), upload);
  };
  s.submitFeedback = [](QString token, QString message) { return sendFeedback(std::move(token), std::move(message)); };
  return s;
}

HistoryServices& historyServices() {
  static HistoryServices services = HistoryServices::defaults();
  return services;
}

// Assigns into the existing object, so references already obtained from historyServices() stay
// valid and see the defaults.
void resetHistoryServices() { historyServices() = HistoryServices::defaults(); }
