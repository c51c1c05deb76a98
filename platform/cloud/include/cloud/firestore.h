// Client of the cloud document database over its REST API (v1): get, set (with merge), update,
// delete, queries, batched commits with field transforms, and snapshot streams by polling.
// Every id is checked and percent-encoded on its own, so no id can name another path.
#pragma once

#include "cloud/auth.h"
#include "cloud/cloud_app.h"
#include "cloud/errors.h"
#include "cloud/value.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <functional>

namespace cloud {

class CollectionRef;

// A document: an even number of path segments ("Users", uid).
class DocumentRef {
 public:
  DocumentRef() = default;
  QString id() const { return path_.value(path_.size() - 1); }
  const QStringList& path() const { return path_; }
  CollectionRef parent() const;
  // Throws FirestoreException "invalid-argument" for an id that is empty, ".", "..", "__x__" or holds "/".
  CollectionRef collection(const QString& id) const;
  bool operator==(const DocumentRef&) const = default;

 private:
  friend class CollectionRef;
  explicit DocumentRef(QStringList path) : path_(std::move(path)) {}
  QStringList path_;
};

enum class FilterOp { Equal, NotEqual, LessThan, LessThanOrEqual, GreaterThan, GreaterThanOrEqual, ArrayContains, In };
enum class Direction { Ascending, Descending };

class Query {
 public:
  // Field paths are dot-separated ("profile.name").
  Query where(const QString& field, FilterOp op, const QVariant& value) const;
  Query orderBy(const QString& field, Direction direction = Direction::Ascending) const;
  Query limit(int n) const;
  // The parent document (empty at the top) and the collection id.
  const QStringList& parentPath() const { return parent_; }
  const QString& collectionId() const { return collection_; }
  QJsonObject structuredQuery() const;

 protected:
  QStringList parent_;
  QString collection_;
  QJsonArray filters_;
  QJsonArray orders_;
  int limit_ = -1;
};

class CollectionRef : public Query {
 public:
  QString id() const { return collection_; }
  QStringList path() const { return parent_ + QStringList{collection_}; }
  // Same rules as DocumentRef::collection.
  DocumentRef doc(const QString& id) const;

 private:
  friend class DocumentRef;
  friend class Firestore;
  CollectionRef(QStringList parent, QString id);
};

struct DocumentSnapshot {
  DocumentRef ref;
  bool exists = false;
  QVariantMap data;
  Timestamp createTime;
  Timestamp updateTime;
  QString id() const { return ref.id(); }
  // A value by dot-separated field path; invalid when absent.
  QVariant get(const QString& field) const;
};

struct DocumentChange {
  enum class Type { Added, Modified, Removed };
  Type type;
  DocumentSnapshot doc;
};

struct QuerySnapshot {
  QList<DocumentSnapshot> docs;
  // Against the previous snapshot of the same stream (all Added in the first one).
  QList<DocumentChange> changes;
};

struct SetOptions {
  bool merge = false;
};

// Writes applied together by Firestore::commit, all or none.
class WriteBatch {
 public:
  WriteBatch& set(const DocumentRef& ref, const QVariantMap& data, SetOptions options = {});
  // Keys are field paths; fails with "not-found" when the document does not exist.
  WriteBatch& update(const DocumentRef& ref, const QVariantMap& data);
  WriteBatch& remove(const DocumentRef& ref);
  bool isEmpty() const { return writes_.isEmpty(); }

 private:
  friend class Firestore;
  struct Write {
    enum class Kind { Set, Update, Delete } kind;
    DocumentRef ref;
    QVariantMap data;
    bool merge = false;
  };
  QList<Write> writes_;
};

namespace detail {
class PollWatch;
}

struct WatchOptions {
  int pollIntervalMs = 0;  // 0: the client's, which setPollIntervalMs changes
  std::function<void(std::exception_ptr)> onPollFailed;
};

class Firestore : public QObject {
  Q_OBJECT
 public:
  // The client of the default app, signed in through Auth::instance().
  static Firestore& instance();

  // auth may be null (requests then carry no credential).
  Firestore(CloudApp& app, Auth* auth, QObject* parent = nullptr);
  ~Firestore() override;

  CollectionRef collection(const QString& id) const;

  // A missing document gives a snapshot with exists false.
  QCoro::Task<DocumentSnapshot> get(DocumentRef ref);
  QCoro::Task<void> set(DocumentRef ref, QVariantMap data, SetOptions options = {});
  QCoro::Task<void> update(DocumentRef ref, QVariantMap data);
  QCoro::Task<void> remove(DocumentRef ref);
  QCoro::Task<QuerySnapshot> get(Query query);
  QCoro::Task<void> commit(WriteBatch batch);

  // Snapshot streams: one snapshot at once, then one whenever a poll sees a change. Polls run every
  // poll interval, right after each write through this client and when the network comes back.
  // A failed poll does not end the stream: it goes to onPollFailed (when given) and the watch
  // tries again after 1 s, then after waits that double up to 30 s, or at once on any of the
  // above; the first good poll goes back to the interval.
  using WatchOptions = cloud::WatchOptions;
  engine::Stream<DocumentSnapshot> watch(DocumentRef ref, WatchOptions options = {});
  engine::Stream<QuerySnapshot> watch(Query query, WatchOptions options = {});
  // With its own poll interval, which setPollIntervalMs leaves alone.
  engine::Stream<QuerySnapshot> watch(Query query, int pollIntervalMs);
  void setPollIntervalMs(int ms);
  // Polls every open watch at once (after a change made elsewhere on the user's behalf).
  void pollWatchesNow() { writesDone(); }
  int pollIntervalMs() const { return pollIntervalMs_; }
  // The wait before the next try after `failures` failed polls in a row (1 s doubling to 30 s).
  static int retryWaitMs(int failures);

  // The undecoded answer of a query, and its decoding into a snapshot, diffed against previous.
  QCoro::Task<QByteArray> runQuery(Query query);
  // Decodes a runQuery answer into the snapshot, diffing against previous (for the streams).
  static QuerySnapshot readQueryAnswer(const QByteArray& body, const QuerySnapshot* previous, bool* changed);

 private:
  friend class detail::PollWatch;
  QCoro::Task<QByteArray> request(QByteArray verb, QByteArray encodedUrl, QByteArray body);
  QByteArray documentUrl(const QStringList& path) const;
  QString documentName(const QStringList& path) const;
  void writesDone();
  void followNetwork();

  CloudApp& app_;
  QPointer<Auth> auth_;
  int pollIntervalMs_ = 5000;
  QList<QPointer<detail::PollWatch>> watches_;
  bool followingNetwork_ = false;
};

}  // namespace cloud
