/*
 * Copies sessions, transcripts and resumes into cloud documents under Users/{uid}, with their
 * files going through native and backend calls. An operation takes one account snapshot, sends any
 * files first to learn their keys, and then merges the fields and keys into the document. Failures
 * are mostly caught step by step, so one failed step does not stop the others. The back-fills run
 * the same operations over the local database, one record after another, and compare the account
 * between records. The sign-in listener hands syncFinishedSession to the pending-session sync as
 * its upload step.
 */
#include "cloud_sync.h"

#include "account_readers.h"
#include "auth_state.h"
#include "backend_api.h"
#include "core/ordered_json.h"
#include "model/session_journal.h"
#include "model/session_query.h"
#include "native/api.h"

#include <cloud/firestore.h>
#include <engine/failure_log.h>
#include <engine/task.h>

#include <QDebug>
#include <QJsonObject>

namespace {

// What one operation works with, read once so that a sign-in meanwhile cannot redirect it.
struct Account {
  // The two are tested separately: document writes need the uid, while file uploads and the
  // backend's session delete need the token.
  std::optional<QString> uid;
  std::optional<QString> token;
};

Account currentAccount() {
  const AccountReaders signedIn = AccountReaders::signedIn();
  return {signedIn.uid(), signedIn.proxyToken()};
}

// An absent value becomes a QVariant holding nullptr, so the field is still in the map. Under a
// merging write, a field left out would keep its old cloud value.
QVariant nullable(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant::fromValue(nullptr); }
QVariant stamp(const std::optional<QDateTime>& t) {
  return t ? QVariant::fromValue(cloud::Timestamp::fromDateTime(*t)) : QVariant::fromValue(nullptr);
}

// Gives the reference Users/{uid}/{collection}/{id}. The uid comes from the caller's snapshot, so
// the path stays with the account the operation began under.
cloud::DocumentRef userDoc(const QString& uid, const QString& collection, const QString& id) {
  return cloud::Firestore::instance().collection(QStringLiteral("Users")).doc(uid).collection(collection).doc(id);
}

// Sends the screenshots one by one, then the transcript JSON that names them by key, and gives the
// transcript's own key. The transcript has to go last because its text contains the image keys.
// The caller must have checked session.id, which is dereferenced at once. A failure of the final
// upload is thrown to syncFinishedSession.
QCoro::Task<QString> uploadSessionTranscript(Session session, QString token) {
  const QString sessionId = *session.id;
  const std::vector<SpeakerNode> nodes =
      session.transcript && session.transcript->nodes ? *session.transcript->nodes : std::vector<SpeakerNode>{};
  const std::vector<NewDiagramMark> marks = markNewDiagrams(nodes);
  // One counter runs through all nodes, so a name is used once per session: two images in the
  // first node and one in the second become "0", "1" and "2". An empty image takes no number; one
  // whose upload fails does.
  int imageNumber = 0;
  // The backend reads the entries' keys in this fixed order.
  answers::OrderedJsonWriter entries;
  entries.beginArray();
  for (const NewDiagramMark& mark : marks) {
    const SpeakerNode& node = mark.node;
    QStringList imageKeys;
    if (node.images) {
      for (const ImageAttachment& image : *node.images) {
        if (!image.bytes || image.bytes->isEmpty()) continue;
        const QString name = QString::number(imageNumber++);
        const native::Bytes bytes(*image.bytes);
        // A failed image costs only its own key: the loop goes on and the transcript is sent with
        // the keys that did arrive.
        try {
          const QString key = co_await native::syncSessionImage(token, sessionId, name, bytes);
          imageKeys.append(key);
        } catch (...) {
          engine::logFailure("Session image sync failed: ", std::current_exception());
        }
      }
    }
    entries.beginObject();
    entries.optionalString(u"text", node.text);
    entries.string(u"speaker", nameOf(node.speaker));
    // Written in UTC with milliseconds, so entries compare the same whatever the local zone: 14:30
    // at UTC+2 ends in 12:30:00.000Z.
    entries.optionalString(
        u"timestamp",
        node.timestamp ? std::optional<QString>(node.timestamp->toUTC().toString(Qt::ISODateWithMs)) : std::nullopt);
    // With no uploaded image the field is left out altogether, not written as an empty list.
    if (!imageKeys.isEmpty()) {
      entries.beginArray(u"imageKeys");
      for (const QString& key : imageKeys) entries.element(key);
      entries.endArray();
    }
    // Only an entry that markNewDiagrams flagged carries the source; any other entry with a
    // diagram goes out without it.
    if (mark.newDiagram && node.diagramSource) entries.string(u"diagramSource", *node.diagramSource);
    entries.endObject();
  }
  entries.endArray();
  const QString key = co_await uploadTranscriptText(entries.take().toUtf8(), sessionId, token);
  co_return key;
}

}  // namespace

QCoro::Task<void> syncSessionOpened(InterviewType interviewType, QString sessionId, std::optional<QDateTime> startTime,
                                    std::optional<QString> title) {
  const Account account = currentAccount();
  if (!account.uid) co_return;
  try {
    const cloud::DocumentRef ref = userDoc(*account.uid, QStringLiteral("Sessions"), sessionId);
    const QVariantMap data{{QStringLiteral("title"), nullable(title)},
                           {QStringLiteral("startTime"), stamp(startTime)},
                           {QStringLiteral("interviewType"), nameOf(interviewType)}};
    // The merge option keeps fields outside this map, so an endTime or transcriptKey already in
    // the document survives.
    co_await cloud::Firestore::instance().set(ref, data, cloud::SetOptions{true});
  } catch (...) {
    engine::logFailure("Session-open sync failed: ", std::current_exception());
  }
}

// Drops the result for callers that do not act on it; the failures have been logged by then.
QCoro::Task<void> syncSessionOnFinish(Session session, bool uploadTranscriptFlag) {
  auto syncing = syncFinishedSession(std::move(session), uploadTranscriptFlag);
  co_await std::move(syncing);
}

// Runs two steps with a try block each. If the transcript upload throws, the document is still
// written, without a new transcriptKey, and the result is false.
QCoro::Task<bool> syncFinishedSession(Session session, bool uploadTranscriptFlag) {
  const Account account = currentAccount();
  if (!account.uid || !session.id) co_return true;  // nothing to sync without an account
  bool complete = true;
  std::optional<QString> transcriptKey;
  // The result covers only what was tried: a missing token skips the upload and leaves complete
  // true.
  if (uploadTranscriptFlag && account.token) {
    try {
      const QString token = *account.token;
      // The session is copied, not moved, because the document step below still reads it.
      transcriptKey = co_await uploadSessionTranscript(session, token);
    } catch (...) {
      engine::logFailure("Transcript sync failed: ", std::current_exception());
      complete = false;
    }
  }
  try {
    QVariantMap data{{QStringLiteral("title"), nullable(session.title)},
                     {QStringLiteral("startTime"), stamp(session.startTime)},
                     {QStringLiteral("endTime"), stamp(session.endTime)},
                     {QStringLiteral("interviewType"), nameOf(session.interviewType)}};
    // Whole seconds, rounded down for a normal span: 90999 ms gives 90. Without both ends the
    // field is left out.
    if (session.startTime && session.endTime)
      data[QStringLiteral("durationSeconds")] = session.startTime->msecsTo(*session.endTime) / 1000;
    // Unlike the fields above, a missing key is not written as null, so the merge keeps the key of
    // an earlier upload.
    if (transcriptKey) data[QStringLiteral("transcriptKey")] = *transcriptKey;
    const cloud::DocumentRef ref = userDoc(*account.uid, QStringLiteral("Sessions"), *session.id);
    co_await cloud::Firestore::instance().set(ref, data, cloud::SetOptions{true});
  } catch (...) {
    engine::logFailure("Session sync failed: ", std::current_exception());
    complete = false;
  }
  co_return complete;
}

// Uses update, not a merging set, because update changes only a document that exists. Renaming a
// session that was never synced must not create one holding nothing but a title. The "not-found"
// this gives is expected, so it is not logged.
QCoro::Task<void> renameSyncedSession(QString sessionId, QString title) {
  const Account account = currentAccount();
  if (!account.uid) co_return;
  try {
    const cloud::DocumentRef ref = userDoc(*account.uid, QStringLiteral("Sessions"), sessionId);
    const QVariantMap data{{QStringLiteral("title"), title}};
    co_await cloud::Firestore::instance().update(ref, data);
  } catch (const cloud::FirestoreException& e) {
    if (e.code() != QLatin1String("not-found")) engine::logFailure("Session rename sync failed: ", std::current_exception());
  } catch (...) {
    engine::logFailure("Session rename sync failed: ", std::current_exception());
  }
}

// Needs only the token, since the backend does the deleting. There is no try block, which is how a
// failure reaches the caller.
QCoro::Task<void> deleteSyncedSession(QString sessionId) {
  const Account account = currentAccount();
  if (!account.token) co_return;
  const QString token = *account.token;
  co_await deleteCloudSession(sessionId, token);
}

QCoro::Task<std::optional<QString>> syncResume(CachedResume resume, std::optional<QString> filePath) {
  const Account account = currentAccount();
  if (!account.uid || !resume.id) co_return std::nullopt;
  // Lives outside the try block so that a key gained by the upload is still returned when the
  // document write then fails. A resume that already has a cloudKey skips the upload and gives
  // that key back.
  std::optional<QString> key = resume.cloudKey;
  try {
    if (filePath && account.token && !key) {
      const QString token = *account.token;
      const QString id = *resume.id;
      const QString path = *filePath;
      key = co_await native::syncResumeFile(token, id, path);
    }
    QVariantMap data{{QStringLiteral("fileName"), resume.fileName},
                     {QStringLiteral("summary"), resume.summary},
                     {QStringLiteral("projects"), nullable(resume.projects)},
                     {QStringLiteral("createdAt"), stamp(resume.createdAt)}};
    if (key) data[QStringLiteral("fileKey")] = *key;
    const cloud::DocumentRef ref = userDoc(*account.uid, QStringLiteral("Resumes"), *resume.id);
    co_await cloud::Firestore::instance().set(ref, data, cloud::SetOptions{true});
  } catch (...) {
    engine::logFailure("Resume sync failed: ", std::current_exception());
  }
  co_return key;
}

QCoro::Task<void> deleteSyncedResume(CachedResume resume) {
  const Account account = currentAccount();
  if (!account.uid || !resume.id) co_return;
  try {
    // The file goes before the document, in the same try block: if deleting the file throws, the
    // document stays, with its fileKey.
    if (resume.cloudKey && account.token) {
      const QString token = *account.token;
      const QString id = *resume.id;
      co_await native::deleteResumeFile(token, id);
    }
    const cloud::DocumentRef ref = userDoc(*account.uid, QStringLiteral("Resumes"), *resume.id);
    co_await cloud::Firestore::instance().remove(ref);
  } catch (...) {
    engine::logFailure("Resume delete sync failed: ", std::current_exception());
  }
}

QCoro::Task<void> backfillAllSyncedSessions(ObjectDatabase db) {
  const std::optional<QString> uid = currentAccount().uid;
  if (!uid || !db) co_return;
  // Only the ids up front: each session, screenshots and all, is read when its turn comes.
  auto listing = SessionQuery(sessions(db)).isarIdProperty().findAll();
  const std::vector<objectdb::Id> ids = co_await std::move(listing);
  for (const objectdb::Id id : ids) {
    // The account is compared with the one the back-fill began for, because a sign-in can happen
    // during any of the awaits.
    if (currentAccount().uid != uid) co_return;  // another account signed in meanwhile
    auto reading = appSettings(db).get(0);
    const std::optional<AppSettings> settings = co_await std::move(reading);
    // A missing settings record counts as sync turned off.
    if (!settings || !settings->syncEnabled) co_return;  // sync was turned off
    // Reading the settings suspends too, so the account is compared again.
    if (currentAccount().uid != uid) co_return;
    auto loading = sessions(db).get(id);
    std::optional<Session> session = co_await std::move(loading);
    if (!session) continue;  // deleted meanwhile
    // Awaited before the next session is loaded, so the screenshots of one session at a time are
    // in memory. A failed session is logged there and the loop goes on.
    co_await syncSessionOnFinish(std::move(*session), true);
  }
}

// Passes no file path, so it writes documents and uploads no files; a cloudKey already known goes
// along as fileKey.
QCoro::Task<void> backfillSyncedResumes(ObjectDatabase db) {
  const std::optional<QString> uid = currentAccount().uid;
  if (!uid || !db) co_return;
  const std::vector<CachedResume> all = co_await cachedResumes(db).getAll();
  for (const CachedResume& resume : all) {
    if (currentAccount().uid != uid) co_return;
    co_await syncResume(resume);
  }
}

void syncPendingSessionsOnSignIn(AuthState& auth) {
  // Shared by all runs of the listener. The weak pointer remembers the last database without
  // keeping it open, and a newly opened one does not match it.
  auto last = std::make_shared<std::weak_ptr<objectdb::Database>>();
  auth.addListener([&auth, last] {
    ObjectDatabase db = currentDatabase();
    // A notice without a uid or token returns before the database is recorded, leaving the work to
    // a later notice. Once recorded, further notices for the same database, such as a token
    // refresh, start nothing.
    if (!db || !auth.uid() || !auth.proxyToken() || last->lock() == db) return;
    *last = db;
    engine::spawn(syncPendingSessions(db, [](Session s, bool upload) { return syncFinishedSession(std::move(s), upload); }),
                  "pending session sync");
  });
}
