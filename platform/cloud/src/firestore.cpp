/*
 * Talks to the document database over its REST interface: builds references and queries, turns
 * maps of values into writes, and imitates live snapshots by polling. Reads and writes go through
 * request(), which attaches the ID token and turns failures into FirestoreException. A write is
 * first split into plain fields and transforms, then sent to the document's own endpoint or to the
 * commit endpoint. A watch is a PollWatch owned by the client; it repeats its read and emits when
 * the answer differs from the last one. A successful write or a network that comes back kicks the
 * registered watches, so they need not wait for their interval.
 */
#include "cloud/firestore.h"

#include "http.h"

#include <engine/task.h>

#include <QJsonDocument>
#include <QNetworkInformation>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace cloud {

namespace {

[[noreturn]] void invalid(const QString& message) {
  throw FirestoreException(QStringLiteral("invalid-argument"), message);
}
[[noreturn]] void unexpected(const QString& what) {
  throw FirestoreException(QStringLiteral("internal"),
                           QStringLiteral("Unexpected answer from the document database: ") + what);
}

// Ids become segments of a slash-joined path, so a slash inside one would shift the collection and
// document positions. The length limit counts UTF-8 bytes, not characters: 501 characters of three
// bytes each make 1503 and are refused.
void checkId(const QString& id) {
  static const QRegularExpression reserved(QStringLiteral("^__.*__$"));
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains('/') ||
      reserved.match(id).hasMatch())
    invalid(QStringLiteral("Invalid document or collection id: \"%1\"").arg(id));
  if (id.toUtf8().size() > 1500) invalid(QStringLiteral("A document or collection id is longer than 1500 bytes."));
}

// A field path in the REST form: plain names as they are, others in backquotes.
QString encodeFieldPath(const QStringList& segments) {
  static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
  QStringList out;
  for (QString s : segments) {
    if (simple.match(s).hasMatch()) {
      out << s;
    } else {
      // Backslashes go first; in the other order the backslash put before a backquote would itself
      // be doubled. The loop variable is a copy, so the caller's segments stay unescaped.
      s.replace('\\', QStringLiteral("\\\\")).replace('`', QStringLiteral("\\`"));
      out << '`' + s + '`';
    }
  }
  return out.join('.');
}
// "a.b" gives two segments, while "a..b", ".a" and the empty string each hold an empty segment and
// throw. The result therefore has at least one segment, which setNested relies on.
QStringList splitDotted(const QString& field) {
  const QStringList segs = field.split('.');
  for (const QString& s : segs)
    if (s.isEmpty()) invalid(QStringLiteral("Invalid field path: \"%1\"").arg(field));
  return segs;
}
QJsonObject fieldRef(const QString& field) { return QJsonObject{{"fieldPath", encodeFieldPath(splitDotted(field))}}; }

bool isSentinel(const QVariant& v) {
  return v.typeId() == qMetaTypeId<ServerTimestampSentinel>() || v.typeId() == qMetaTypeId<ArrayUnionSentinel>();
}
// Call it only when isSentinel() holds: whatever is not the timestamp sentinel is read as an array
// union.
QJsonObject transformFor(const QStringList& path, const QVariant& v) {
  if (v.typeId() == qMetaTypeId<ServerTimestampSentinel>())
    return QJsonObject{{"fieldPath", encodeFieldPath(path)}, {"setToServerValue", "REQUEST_TIME"}};
  QJsonArray values;
  for (const QVariant& e : v.value<ArrayUnionSentinel>().values) values.append(encodeValue(e));
  return QJsonObject{{"fieldPath", encodeFieldPath(path)}, {"appendMissingElements", QJsonObject{{"values", values}}}};
}

// Splits the transforms out of data; leaves (for a merge mask) are the paths of plain values.
QVariantMap splitTransforms(const QVariantMap& data, const QStringList& prefix, QJsonArray& transforms,
                            QStringList* leaves) {
  // With prefix empty and leaves given, {a: {b: 1, t: timestamp}} returns {a: {b: 1}}, adds the
  // leaf a.b and appends a transform for a.t. The prefix carries the full path down, because a
  // transform names its field from the document root.
  QVariantMap rest;
  for (auto it = data.begin(); it != data.end(); ++it) {
    const QStringList path = prefix + QStringList{it.key()};
    if (it.key().isEmpty()) invalid(QStringLiteral("A field name cannot be empty."));
    if (isSentinel(it.value())) {
      transforms.append(transformFor(path, it.value()));
    } else if (it.value().typeId() == QMetaType::QVariantMap && !it.value().toMap().isEmpty()) {
      const QVariantMap inner = splitTransforms(it.value().toMap(), path, transforms, leaves);
      // For a merge, a map that held nothing but transforms is dropped, since no leaf names it.
      // Without leaves it stays as an empty map, so the write still replaces what was stored
      // there.
      if (!inner.isEmpty() || !leaves) rest.insert(it.key(), inner);
    } else {
      // An empty map lands here as well and gets its own leaf, so a merge does write it.
      rest.insert(it.key(), it.value());
      if (leaves) leaves->append(encodeFieldPath(path));
    }
  }
  return rest;
}

// Inserts value at path, creating the maps in between. QJsonObject is a value type, so each level
// is read out, changed and put back. That keeps earlier siblings: "a.b" followed by "a.c" ends
// with both inside the same a. The path must not be empty.
void setNested(QJsonObject& fields, const QStringList& path, int i, const QJsonObject& value) {
  if (i + 1 == path.size()) {
    fields.insert(path[i], value);
    return;
  }
  QJsonObject inner = fields.value(path[i]).toObject().value("mapValue").toObject().value("fields").toObject();
  setNested(inner, path, i + 1, value);
  fields.insert(path[i], QJsonObject{{"mapValue", QJsonObject{{"fields", inner}}}});
}

// One set or update, encoded but not yet tied to an endpoint; commit() sends it as URL parameters
// plus a body, or through commitWrite().
struct PreparedWrite {
  QJsonObject fields;
  // No mask means that the whole document is replaced; an empty mask means that no plain field is
  // touched. The two must not be mixed up.
  std::optional<QStringList> mask;
  QJsonArray transforms;
  bool mustExist = false;
};

PreparedWrite prepareSet(const QVariantMap& data, bool merge) {
  PreparedWrite w;
  QStringList leaves;
  // Passing leaves does two things: it collects the merge mask and makes splitTransforms drop maps
  // that held only transforms.
  const QVariantMap rest = splitTransforms(data, {}, w.transforms, merge ? &leaves : nullptr);
  w.fields = encodeFields(rest);
  if (merge) w.mask = leaves;
  return w;
}

PreparedWrite prepareUpdate(const QVariantMap& data) {
  PreparedWrite w;
  // Set even if only transforms follow, so that such an update leaves the other fields alone
  // instead of replacing the document.
  w.mask = QStringList{};
  w.mustExist = true;
  for (auto it = data.begin(); it != data.end(); ++it) {
    const QStringList path = splitDotted(it.key());
    if (isSentinel(it.value())) {
      w.transforms.append(transformFor(path, it.value()));
      continue;
    }
    QVariant value = it.value();
    // The mask names the path itself, not the leaves below it, so a map given to an update
    // replaces the stored map: {"a": {"b": 1}} removes an existing a.c, whereas the key "a.b"
    // keeps it. Dots are split only in the top-level keys.
    if (value.typeId() == QMetaType::QVariantMap) value = splitTransforms(value.toMap(), path, w.transforms, nullptr);
    setNested(w.fields, path, 0, encodeValue(value));
    w.mask->append(encodeFieldPath(path));
  }
  return w;
}

// Optional keys are left out rather than sent empty, because the presence of updateMask already
// changes what the write does. Fields and transforms travel in one write and so take effect
// together.
QJsonObject commitWrite(const QString& name, const PreparedWrite& w) {
  QJsonObject out{{"update", QJsonObject{{"name", name}, {"fields", w.fields}}}};
  if (w.mask) {
    QJsonArray paths;
    for (const QString& p : *w.mask) paths.append(p);
    out["updateMask"] = QJsonObject{{"fieldPaths", paths}};
  }
  if (!w.transforms.isEmpty()) out["updateTransforms"] = w.transforms;
  if (w.mustExist) out["currentDocument"] = QJsonObject{{"exists", true}};
  return out;
}

QByteArray commitBody(const QJsonArray& writes) {
  return QJsonDocument(QJsonObject{{"writes", writes}}).toJson(QJsonDocument::Compact);
}
QByteArray patchBody(const QJsonObject& fields) {
  return QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact);
}
QByteArray queryBody(const QJsonObject& q) {
  return QJsonDocument(QJsonObject{{"structuredQuery", q}}).toJson(QJsonDocument::Compact);
}

// The fallback for answers whose body names no usable state. It is coarser than the state:
// unlisted codes become "internal" from 500 up, such as 502, and "unknown" below.
QString codeForStatus(int status) {
  switch (status) {
    case 400:
      return QStringLiteral("invalid-argument");
    case 401:
      return QStringLiteral("unauthenticated");
    case 403:
      return QStringLiteral("permission-denied");
    case 404:
      return QStringLiteral("not-found");
    case 409:
      return QStringLiteral("aborted");
    case 412:
      return QStringLiteral("failed-precondition");
    case 429:
      return QStringLiteral("resource-exhausted");
    case 501:
      return QStringLiteral("unimplemented");
    case 503:
      return QStringLiteral("unavailable");
    case 504:
      return QStringLiteral("deadline-exceeded");
    default:
      return status >= 500 ? QStringLiteral("internal") : QStringLiteral("unknown");
  }
}

// Prefers the state in the body, so "NOT_FOUND" becomes "not-found". A body that is not JSON, such
// as a proxy's page, parses to an empty document; code and message then both come from the HTTP
// status.
FirestoreException errorFromAnswer(int status, const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // runQuery reports its errors as the first element of an array.
  QJsonObject err = (doc.isArray() ? doc.array().at(0).toObject() : doc.object()).value("error").toObject();
  const QString state = err.value("status").toString();
  static const QRegularExpression stateShape(QStringLiteral("^[A-Z][A-Z_]*$"));
  const QString code = stateShape.match(state).hasMatch() ? state.toLower().replace('_', '-') : codeForStatus(status);
  const QString message = err.value("message").isString()
                              ? err.value("message").toString()
                              : QStringLiteral("The document database failed (HTTP %1).").arg(status);
  return FirestoreException(code, message);
}

// "projects/p/databases/(default)/documents/a/b" gives {a, b}; 11 is the length of "/documents/".
// Segments come in pairs of collection and id, so an odd count or an empty segment is refused.
// Callers may rely on an even count of at least two.
QStringList pathFromName(const QString& name) {
  const qsizetype at = name.indexOf(QLatin1String("/documents/"));
  if (at < 0) unexpected(QStringLiteral("a document without a valid name"));
  const QStringList segs = name.mid(at + 11).split('/');
  if (segs.size() % 2 != 0 || segs.contains(QString())) unexpected(QStringLiteral("a document without a valid name"));
  return segs;
}

// Throws instead of returning a default, because the watches compare these times to detect
// changes.
Timestamp timeOf(const QJsonObject& doc, const char* key) {
  const auto t = Timestamp::parse(doc.value(QLatin1String(key)).toString());
  if (!t) unexpected(QStringLiteral("a document without its times"));
  return *t;
}

}  // namespace

// ---- references and queries

CollectionRef::CollectionRef(QStringList parent, QString id) {
  // Checked before the move, while id still holds its text.
  checkId(id);
  parent_ = std::move(parent);
  collection_ = std::move(id);
}

DocumentRef CollectionRef::doc(const QString& id) const {
  checkId(id);
  return DocumentRef(path() + QStringList{id});
}

// For the path {a, b, c, d} the parent path is {a, b} and the collection id is c. With an empty
// path value() yields an empty id, which checkId refuses.
CollectionRef DocumentRef::parent() const {
  return CollectionRef(path_.mid(0, path_.size() - 2), path_.value(path_.size() - 2));
}
CollectionRef DocumentRef::collection(const QString& id) const { return CollectionRef(path_, id); }

Query Query::where(const QString& field, FilterOp op, const QVariant& value) const {
  // Indexed by the numeric value of FilterOp, so the order here must follow the enum; a new
  // operator needs its name at the same position.
  static const char* names[] = {
      "EQUAL",          "NOT_EQUAL", "LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN", "GREATER_THAN_OR_EQUAL",
      "ARRAY_CONTAINS", "IN"};
  // The builder methods change a copy, so a query can serve as the base for several others.
  Query q = *this;
  q.filters_.append(QJsonObject{
      {"fieldFilter",
       QJsonObject{{"field", fieldRef(field)}, {"op", names[static_cast<int>(op)]}, {"value", encodeValue(value)}}}});
  return q;
}
Query Query::orderBy(const QString& field, Direction direction) const {
  Query q = *this;
  q.orders_.append(QJsonObject{{"field", fieldRef(field)},
                               {"direction", direction == Direction::Ascending ? "ASCENDING" : "DESCENDING"}});
  return q;
}
Query Query::limit(int n) const {
  Query q = *this;
  q.limit_ = n;
  return q;
}
QJsonObject Query::structuredQuery() const {
  QJsonObject q{{"from", QJsonArray{QJsonObject{{"collectionId", collection_}}}}};
  // A single filter is sent bare; the AND wrapper appears from two filters on.
  if (filters_.size() == 1) q["where"] = filters_.at(0);
  if (filters_.size() > 1)
    q["where"] = QJsonObject{{"compositeFilter", QJsonObject{{"op", "AND"}, {"filters", filters_}}}};
  if (!orders_.isEmpty()) q["orderBy"] = orders_;
  // A negative limit means none; zero is sent as a real limit.
  if (limit_ >= 0) q["limit"] = limit_;
  return q;
}

// Follows the dotted path one map at a time. A missing key, or a value on the way that is not a
// map, gives an invalid QVariant rather than an error. A field whose own name contains a dot
// cannot be reached this way.
QVariant DocumentSnapshot::get(const QString& field) const {
  QVariant cur = QVariant(data);
  for (const QString& s : field.split('.')) {
    if (cur.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap m = cur.toMap();
    auto it = m.find(s);
    if (it == m.end()) return {};
    cur = *it;
  }
  return cur;
}

// Batch methods only record the operation; ids in field paths, sentinels and values are worked on
// in commit(), which is where bad data throws.
WriteBatch& WriteBatch::set(const DocumentRef& ref, const QVariantMap& data, SetOptions options) {
  writes_.append(Write{Write::Kind::Set, ref, data, options.merge});
  return *this;
}
WriteBatch& WriteBatch::update(const DocumentRef& ref, const QVariantMap& data) {
  writes_.append(Write{Write::Kind::Update, ref, data, false});
  return *this;
}
WriteBatch& WriteBatch::remove(const DocumentRef& ref) {
  writes_.append(Write{Write::Kind::Delete, ref, {}, false});
  return *this;
}

// ---- snapshot streams

namespace detail {

// The polling engine behind each watch, with pollOnce() supplied by the subclass. At most one poll
// runs at a time. The interval timer drives it while polls succeed; after a failure the
// single-shot retry timer takes over until one succeeds again.
class PollWatch : public QObject {
 public:
  explicit PollWatch(Firestore* db) : QObject(db), db_(db) {
    timer_.setInterval(db->pollIntervalMs());
    connect(&timer_, &QTimer::timeout, this, &PollWatch::kick);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &PollWatch::kick);
  }
  void begin() {
    kick();
    timer_.start();
  }
  // Takes the client-wide interval unless the watch has its own. On a timer stopped by failed()
  // this only stores the value, so the growing wait is not cut short.
  void setInterval(int ms) {
    if (!fixedInterval_) timer_.setInterval(ms);
  }
  void fixInterval(int ms) {
    fixedInterval_ = true;
    timer_.setInterval(ms);
  }
  void setOnPollFailed(std::function<void(std::exception_ptr)> fn) { onPollFailed_ = std::move(fn); }
  // The listener went away: no further poll starts.
  void stop() {
    // The flag is needed besides the timers, because a write can still kick the watch before its
    // deferred deletion. A poll already under way finishes but is not repeated.
    stopped_ = true;
    timer_.stop();
    retry_.stop();
  }
  // Polls now, also while waiting to try again after a failure.
  void kick() {
    if (stopped_) return;
    retry_.stop();
    if (busy_) {
      // The answer on its way may predate the write that caused this kick, so one more poll must
      // follow. Several kicks during one poll merge into one repeat.
      again_ = true;
      return;
    }
    busy_ = true;
    engine::spawn(loop(QPointer<PollWatch>(this)), "cloud snapshot poll");
  }

 protected:
  virtual QCoro::Task<void> pollOnce() = 0;
  QPointer<Firestore> db_;

 private:
  // Static, with a guarded pointer, because the watch may be deleted while the coroutine is
  // suspended. After each await self is checked before a member is touched.
  static QCoro::Task<void> loop(QPointer<PollWatch> self) {
    while (self) {
      // Cleared before the poll, not after it, so that a kick arriving during the await is kept.
      self->again_ = false;
      std::exception_ptr error;
      try {
        co_await self->pollOnce();
      } catch (...) {
        error = std::current_exception();
      }
      if (!self) co_return;
      if (error) {
        self->failed(error);
        // The failure callback may have deleted the watch.
        if (!self) co_return;
      } else if (self->failures_ > 0) {
        self->failures_ = 0;
        // The first success after failures restarts the interval that failed() had stopped.
        if (!self->stopped_) self->timer_.start();
      }
      if (!self->again_ || self->stopped_) break;
    }
    if (self) self->busy_ = false;
  }
  void failed(std::exception_ptr error) {
    ++failures_;
    // The interval waits while the growing wait runs.
    timer_.stop();
    // The timers are set before the callback runs, so a callback that cancels the watch has the
    // last word: its stop() also ends this wait.
    if (!stopped_) retry_.start(Firestore::retryWaitMs(failures_));
    if (onPollFailed_) onPollFailed_(error);
  }
  QTimer timer_;
  QTimer retry_;
  std::function<void(std::exception_ptr)> onPollFailed_;
  // Failures in a row, which set the length of the next wait.
  int failures_ = 0;
  // True from the kick that starts a loop until that loop ends, repeats included.
  bool busy_ = false;
  bool again_ = false;
  bool stopped_ = false;
  bool fixedInterval_ = false;
};

namespace {

// Emits the first answer, even for a missing document, and afterwards only a change of existence
// or update time.
class DocumentWatch : public PollWatch {
 public:
  DocumentWatch(Firestore* db, DocumentRef ref, engine::StreamController<DocumentSnapshot> out)
      : PollWatch(db), ref_(std::move(ref)), out_(std::move(out)) {}

 protected:
  QCoro::Task<void> pollOnce() override {
    QPointer<DocumentWatch> self(this);
    if (!db_) co_return;
    // get() consumes this copy; ref_ is needed again for the next poll.
    DocumentRef ref = ref_;
    DocumentSnapshot snap = co_await db_->get(std::move(ref));
    if (!self || out_.isCancelled()) co_return;
    // Existence is compared as well, since a missing document has no update time from the server.
    if (last_ && snap.exists == last_->exists && snap.updateTime == last_->updateTime) co_return;
    last_ = snap;
    out_.add(std::move(snap));
  }

 private:
  DocumentRef ref_;
  engine::StreamController<DocumentSnapshot> out_;
  std::optional<DocumentSnapshot> last_;
};

// Fetches the raw answer rather than a finished snapshot, so that the comparison with last_ can
// skip decoding when nothing changed.
class QueryWatch : public PollWatch {
 public:
  QueryWatch(Firestore* db, Query query, engine::StreamController<QuerySnapshot> out)
      : PollWatch(db), query_(std::move(query)), out_(std::move(out)) {}

 protected:
  QCoro::Task<void> pollOnce() override {
    QPointer<QueryWatch> self(this);
    if (!db_) co_return;
    Query query = query_;
    const QByteArray body = co_await db_->runQuery(std::move(query));
    if (!self || out_.isCancelled()) co_return;
    bool changed = true;
    // On the first poll there is no previous snapshot, so changed stays true and even an empty
    // result is emitted.
    QuerySnapshot snap = Firestore::readQueryAnswer(body, last_ ? &*last_ : nullptr, &changed);
    if (!changed) co_return;
    last_ = snap;
    out_.add(std::move(snap));
  }

 private:
  Query query_;
  engine::StreamController<QuerySnapshot> out_;
  std::optional<QuerySnapshot> last_;
};

template <typename T, typename W, typename Target>
engine::Stream<T> startWatch(Firestore* db, Target target, QList<QPointer<PollWatch>>& registry,
                             Firestore::WatchOptions options) {
  // The watch and the returned stream share this controller: the watch adds snapshots, and a
  // cancel by the listener reaches the handler below.
  engine::StreamController<T> out;
  auto* w = new W(db, std::move(target), out);
  // Zero or less keeps the client-wide interval that the constructor took.
  if (options.pollIntervalMs > 0) w->fixInterval(options.pollIntervalMs);
  w->setOnPollFailed(std::move(options.onPollFailed));
  QPointer<PollWatch> p(w);
  // The client owns the watch and may delete it first, hence the guarded pointer. Deletion is
  // deferred because a listener can cancel from inside the watch's own call to add().
  out.setOnCancel([p] {
    if (!p) return;
    p->stop();
    p->deleteLater();
  });
  // Deleted watches leave null pointers behind; sweeping them here keeps the registry from
  // growing.
  registry.removeAll(nullptr);
  registry.append(p);
  w->begin();
  return out.stream();
}

}  // namespace
}  // namespace detail

// ---- the client

Firestore& Firestore::instance() {
  // Held by pointer, so static destruction at exit does not delete the client or the watches it
  // owns.
  static Firestore* db = [] {
    Auth& auth = Auth::instance();
    return new Firestore(*CloudApp::instance(), &auth);
  }();
  return *db;
}

Firestore::Firestore(CloudApp& app, Auth* auth, QObject* parent) : QObject(parent), app_(app), auth_(auth) {}
Firestore::~Firestore() = default;

CollectionRef Firestore::collection(const QString& id) const { return CollectionRef({}, id); }

// Each segment is encoded on its own, so the slashes between them survive. An empty path gives the
// root, to which ":commit" and ":runQuery" are appended.
QByteArray Firestore::documentUrl(const QStringList& path) const {
  QByteArray url = app_.options().firestoreUrl.toUtf8() + "/v1/projects/" +
                   QUrl::toPercentEncoding(app_.options().projectId) + "/databases/(default)/documents";
  for (const QString& s : path) url += '/' + QUrl::toPercentEncoding(s);
  return url;
}

// The same resource as a name inside a JSON body, where percent-encoding would become part of the
// id.
QString Firestore::documentName(const QStringList& path) const {
  return QStringLiteral("projects/") + app_.options().projectId + QStringLiteral("/databases/(default)/documents/") +
         path.join('/');
}

QCoro::Task<QByteArray> Firestore::request(QByteArray verb, QByteArray encodedUrl, QByteArray body) {
  QPointer<Firestore> self(this);
  const QUrl url = QUrl::fromEncoded(encodedUrl, QUrl::StrictMode);
  const int timeout = app_.options().requestTimeoutMs;
  // Runs at most twice, since only the first attempt can reach the continue. The second asks for a
  // forced token refresh.
  for (int attempt = 0;; ++attempt) {
    QByteArray bearer;
    // Without a signed-in user the request goes out with no token, and a 401 is then final.
    if (auth_ && auth_->currentUser()) {
      QPointer<Auth> auth = auth_;
      const bool force = attempt > 0;
      QString token;
      try {
        token = co_await auth->idToken(force);
      } catch (const AuthException& e) {
        // Callers of the document database see its own error type.
        const bool offline = e.code() == QLatin1String("network-request-failed");
        throw FirestoreException(offline ? QStringLiteral("unavailable") : QStringLiteral("unauthenticated"),
                                 e.message());
      }
      bearer = token.toUtf8();
      // The client may be destroyed during an await, and the next step uses app_.
      if (!self) throw FirestoreException(QStringLiteral("cancelled"), QStringLiteral("The client was closed."));
    }
    const QByteArray type = body.isEmpty() ? QByteArray() : QByteArray("application/json");
    const auto r = co_await detail::send(app_.network(), verb, url, body, type, bearer, timeout);
    if (!self) throw FirestoreException(QStringLiteral("cancelled"), QStringLiteral("The client was closed."));
    // Tested before transportFailed, because send() sets both on a time-out.
    if (r.timedOut)
      throw FirestoreException(QStringLiteral("deadline-exceeded"),
                               QStringLiteral("The document database did not answer in time."));
    if (r.transportFailed)
      throw FirestoreException(QStringLiteral("unavailable"),
                               QStringLiteral("The document database could not be reached: ") + r.transportError);
    // An ID token refused as expired is refreshed once.
    if (r.status == 401 && !bearer.isEmpty() && attempt == 0) continue;
    if (r.status >= 300) throw errorFromAnswer(r.status, r.body);
    co_return r.body;
  }
}

// A missing document is a result with exists false, not an error; other failures are passed on. A
// stored document without fields gives an empty map.
QCoro::Task<DocumentSnapshot> Firestore::get(DocumentRef ref) {
  QByteArray body;
  try {
    const QByteArray url = documentUrl(ref.path());
    const QByteArray verb("GET");
    const QByteArray none;
    body = co_await request(verb, url, none);
  } catch (const FirestoreException& e) {
    if (e.code() != QLatin1String("not-found")) throw;
    DocumentSnapshot missing;
    missing.ref = ref;
    co_return missing;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject() || !doc.object().value("name").isString())
    unexpected(QStringLiteral("a document without a name"));
  const QJsonObject o = doc.object();
  DocumentSnapshot snap;
  snap.ref = ref;
  snap.exists = true;
  snap.data = decodeFields(o.value("fields").toObject());
  snap.createTime = timeOf(o, "createTime");
  snap.updateTime = timeOf(o, "updateTime");
  co_return snap;
}

// The single-document calls are batches of one, so they share commit()'s checks, its choice of
// endpoint and its kick to the watches.
QCoro::Task<void> Firestore::set(DocumentRef ref, QVariantMap data, SetOptions options) {
  WriteBatch batch;
  batch.set(ref, data, options);
  co_await commit(std::move(batch));
}

QCoro::Task<void> Firestore::update(DocumentRef ref, QVariantMap data) {
  WriteBatch batch;
  batch.update(ref, data);
  co_await commit(std::move(batch));
}

QCoro::Task<void> Firestore::remove(DocumentRef ref) {
  WriteBatch batch;
  batch.remove(ref);
  co_await commit(std::move(batch));
}

QCoro::Task<void> Firestore::commit(WriteBatch batch) {
  // Nothing is sent for an empty batch, and no watch is kicked.
  if (batch.isEmpty()) co_return;
  QPointer<Firestore> self(this);
  // A single write without transforms goes through the document's own endpoint.
  if (batch.writes_.size() == 1) {
    // The reference stays valid across the awaits, because batch lives in the coroutine's frame.
    const WriteBatch::Write& w = batch.writes_.front();
    if (w.kind == WriteBatch::Write::Kind::Delete) {
      const QByteArray url = documentUrl(w.ref.path());
      const QByteArray verb("DELETE");
      const QByteArray none;
      co_await request(verb, url, none);
      if (self) writesDone();
      co_return;
    }
    const PreparedWrite p =
        w.kind == WriteBatch::Write::Kind::Set ? prepareSet(w.data, w.merge) : prepareUpdate(w.data);
    // An empty mask arises from an update or merge without plain values. As URL parameters it
    // would vanish, and a PATCH without a mask replaces the whole document, so this case goes to
    // the commit endpoint.
    const bool emptyMask = p.mask && p.mask->isEmpty();
    if (p.transforms.isEmpty() && !emptyMask) {
      QByteArray url = documentUrl(w.ref.path());
      QList<QByteArray> query;
      if (p.mask)
        for (const QString& f : *p.mask) query << "updateMask.fieldPaths=" + QUrl::toPercentEncoding(f);
      if (p.mustExist) query << "currentDocument.exists=true";
      if (!query.isEmpty()) url += '?' + query.join('&');
      const QByteArray verb("PATCH");
      const QByteArray payload = patchBody(p.fields);
      co_await request(verb, url, payload);
      if (self) writesDone();
      co_return;
    }
  }
  QJsonArray writes;
  // All writes are prepared before the one request goes out, so invalid data in any of them throws
  // with nothing written. The server applies the list as a unit.
  for (const WriteBatch::Write& w : batch.writes_) {
    if (w.kind == WriteBatch::Write::Kind::Delete) {
      QJsonObject del;
      del.insert(QStringLiteral("delete"), documentName(w.ref.path()));
      writes.append(del);
      continue;
    }
    const PreparedWrite p =
        w.kind == WriteBatch::Write::Kind::Set ? prepareSet(w.data, w.merge) : prepareUpdate(w.data);
    writes.append(commitWrite(documentName(w.ref.path()), p));
  }
  const QByteArray url = documentUrl({}) + ":commit";
  const QByteArray verb("POST");
  const QByteArray payload = commitBody(writes);
  co_await request(verb, url, payload);
  // Reached only on success, as request() throws otherwise. The kick lets watches show the write
  // soon.
  if (self) writesDone();
}

// Addressed to the parent document, or to the root for a top-level collection; the collection
// itself is named in the body.
QCoro::Task<QByteArray> Firestore::runQuery(Query query) {
  const QByteArray url = documentUrl(query.parentPath()) + ":runQuery";
  const QByteArray verb("POST");
  const QByteArray payload = queryBody(query.structuredQuery());
  QByteArray answer = co_await request(verb, url, payload);
  co_return answer;
}

QCoro::Task<QuerySnapshot> Firestore::get(Query query) {
  const QByteArray body = co_await runQuery(std::move(query));
  co_return readQueryAnswer(body, nullptr, nullptr);
}

// Turns an answer into a snapshot with its changes against previous. Both pointers may be null;
// without previous each document counts as Added. From [a, b] to [b, c], with b unchanged, the
// changes are Added c, then Removed a.
QuerySnapshot Firestore::readQueryAnswer(const QByteArray& body, const QuerySnapshot* previous, bool* changed) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isArray())
    unexpected(QStringLiteral("a query answer that is not a list"));
  struct Entry {
    QJsonObject doc;
    QStringList path;
    Timestamp updateTime;
  };
  QList<Entry> entries;
  for (const QJsonValue& item : doc.array()) {
    const QJsonObject o = item.toObject();
    // The HTTP exchange itself succeeded, so 200 is passed; the code normally comes from the state
    // in the element.
    if (o.contains("error")) throw errorFromAnswer(200, QJsonDocument(o).toJson());
    // A query without matches still answers with an element that carries only a read time.
    if (!o.contains("document")) continue;
    const QJsonObject d = o.value("document").toObject();
    entries.append(Entry{d, pathFromName(d.value("name").toString()), timeOf(d, "updateTime")});
  }
  // The usual poll: same documents, same versions, same order. Decide that before decoding anything.
  if (previous && previous->docs.size() == entries.size()) {
    bool same = true;
    for (qsizetype i = 0; same && i < entries.size(); ++i)
      same = entries[i].updateTime == previous->docs[i].updateTime && entries[i].path == previous->docs[i].ref.path();
    if (same) {
      if (changed) *changed = false;
      return QuerySnapshot{previous->docs, {}};
    }
  }
  if (changed) *changed = true;
  // Points into previous->docs, which is not modified here. Entries are removed as they are found
  // again, so what remains are the documents that left the result.
  QHash<QStringList, const DocumentSnapshot*> before;
  if (previous)
    for (const DocumentSnapshot& d : previous->docs) before.insert(d.ref.path(), &d);
  QuerySnapshot out;
  for (const Entry& e : entries) {
    const DocumentSnapshot* old = before.value(e.path);
    DocumentSnapshot snap;
    if (old && old->updateTime == e.updateTime) {
      // Same version, so the decoded data is reused and no change is recorded. If only the order
      // differs, the snapshot counts as changed but its list of changes is empty.
      snap = *old;
    } else {
      snap.ref = DocumentRef();
      snap.exists = true;
      snap.data = decodeFields(e.doc.value("fields").toObject());
      snap.createTime = timeOf(e.doc, "createTime");
      snap.updateTime = e.updateTime;
      // Rebuild the reference through the checked constructors.
      CollectionRef c = CollectionRef({}, e.path[0]);
      // Index 1 and the pairs after it exist because pathFromName() guarantees an even, non-zero
      // count.
      DocumentRef r = c.doc(e.path[1]);
      for (qsizetype i = 2; i + 1 < e.path.size(); i += 2) r = r.collection(e.path[i]).doc(e.path[i + 1]);
      snap.ref = r;
      out.changes.append(DocumentChange{old ? DocumentChange::Type::Modified : DocumentChange::Type::Added, snap});
    }
    before.remove(e.path);
    out.docs.append(snap);
  }
  // Walks the old list rather than the hash, so removals come in their former order.
  if (previous)
    for (const DocumentSnapshot& d : previous->docs)
      if (before.contains(d.ref.path())) out.changes.append(DocumentChange{DocumentChange::Type::Removed, d});
  return out;
}

engine::Stream<DocumentSnapshot> Firestore::watch(DocumentRef ref, WatchOptions options) {
  followNetwork();
  return detail::startWatch<DocumentSnapshot, detail::DocumentWatch>(this, std::move(ref), watches_,
                                                                     std::move(options));
}
engine::Stream<QuerySnapshot> Firestore::watch(Query query, WatchOptions options) {
  followNetwork();
  return detail::startWatch<QuerySnapshot, detail::QueryWatch>(this, std::move(query), watches_, std::move(options));
}
engine::Stream<QuerySnapshot> Firestore::watch(Query query, int pollIntervalMs) {
  WatchOptions options;
  options.pollIntervalMs = pollIntervalMs;
  return watch(std::move(query), std::move(options));
}

// The waits are 1, 2, 4, 8 and 16 seconds for the first five failures, then 30. The test for more
// than five also keeps the shift from overflowing on a long outage.
int Firestore::retryWaitMs(int failures) {
  if (failures <= 1) return 1000;
  return failures > 5 ? 30000 : std::min(30000, 1000 << (failures - 1));
}

void Firestore::followNetwork() {
  if (followingNetwork_) return;
  // Set before the backend is tried, so a failed load is not repeated for later watches, and the
  // signal is connected once.
  followingNetwork_ = true;
  // Without a backend (no network manager on the bus) the growing wait alone brings watches back.
  if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return;
  connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability r) {
            // Used here only for its effect of kicking each watch, which also cuts short a running
            // retry wait.
            if (r == QNetworkInformation::Reachability::Online) writesDone();
          });
}

// Reaches running watches too, except those with an interval of their own; later ones read the
// value when constructed.
void Firestore::setPollIntervalMs(int ms) {
  pollIntervalMs_ = ms;
  for (const auto& w : watches_)
    if (w) w->setInterval(ms);
}

void Firestore::writesDone() {
  watches_.removeAll(nullptr);
  for (const auto& w : watches_)
    if (w) w->kick();
}

}  // namespace cloud
