/*
 * Answers Firestore REST calls from documents held in one in-memory map keyed by path segments. A
 * request is split into path and method, its bearer token is checked against the path's owner, and
 * it is then served as a query, commit, list, get, patch or delete. Writes, including those put in
 * directly by other code, end in one routine that stamps times and applies masks and transforms.
 * Errors inside request handling are thrown and become the HTTP answer in one place. Counters of
 * the traffic and a countdown of failing queries sit in the same state. Call start before sending
 * requests, since it opens the server and publishes its address.
 */
#include "modules/firestore.h"

#include "modules/auth.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <map>

namespace devstack {

namespace {

HttpResponse fsError(int status, const QString& state, const QString& message) {
  return HttpResponse::json(
      QJsonObject{{"error", QJsonObject{{"code", status}, {"message", message}, {"status", state}}}}, status);
}
// Carries a finished error response up the stack, so that deeply nested helpers can end a request
// without passing errors back through each caller. State::handle catches it.
struct Failure {
  HttpResponse response;
};
// Being noreturn lets functions such as matches end in a fail call without a return value after
// it.
[[noreturn]] void fail(int status, const QString& state, const QString& message) {
  throw Failure{fsError(status, state, message)};
}

// Takes microseconds since the epoch and writes exactly six fraction digits, zero-padded.
// 1700000000000042 becomes "2023-11-14T22:13:20.000042Z". The fixed form matters because update
// times are later compared as plain text.
QString rfc3339(qint64 micros) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
  return t.toString("yyyy-MM-ddTHH:mm:ss") + QStringLiteral(".%1Z").arg(micros % 1000000, 6, 10, QChar('0'));
}
// Microseconds of an RFC 3339 text (fractions beyond microseconds are dropped).
qint64 parseTime(const QString& text) {
  static const QRegularExpression re(
      QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)(?:\\.(\\d{1,9}))?(Z|[+-]\\d\\d:\\d\\d)$"));
  const auto m = re.match(text);
  // Text that isn't a valid time counts as 0, the epoch, so comparing never fails on it.
  if (!m.hasMatch()) return 0;
  QDateTime t = QDateTime::fromString(m.captured(1) + m.captured(3), Qt::ISODate);
  // Padding on the right before cutting gives the fraction its true weight: "5" becomes "500000",
  // half a second, and not 5 microseconds.
  const QString frac = (m.captured(2) + "000000").left(6);
  // The captured text held whole seconds only, so the fraction is added here on its own.
  return t.toMSecsSinceEpoch() / 1000 * 1000000 + frac.toLongLong();
}

// Field paths: dot-separated names, a name in backquotes may hold any character (\` and \\ escaped).
QStringList parseFieldPath(const QString& path) {
  // Example: x.`a.b` gives the two segments "x" and "a.b", since a dot inside backquotes doesn't
  // split.
  QStringList out;
  QString cur;
  bool quoted = false;
  for (int i = 0; i < path.size(); ++i) {
    const QChar c = path[i];
    if (quoted) {
      // The check for a following character keeps a backslash at the very end from reading past
      // the text; it is then taken literally.
      if (c == '\\' && i + 1 < path.size())
        cur += path[++i];
      else if (c == '`')
        quoted = false;
      else
        cur += c;
    } else if (c == '`') {
      quoted = true;
    } else if (c == '.') {
      out << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  out << cur;
  // Refuses an empty path, a leading or trailing dot and two dots in a row. A returned path
  // therefore has at least one segment, which setPath relies on.
  for (const QString& s : out)
    if (s.isEmpty()) fail(400, "INVALID_ARGUMENT", "Invalid field path: " + path);
  return out;
}

// Follows the segments down through nested mapValue objects. Gives nullopt when a name is absent
// or a value on the way is not a map, which differs from a field that is present and holds
// nullValue.
std::optional<QJsonValue> getPath(const QJsonObject& fields, const QStringList& path) {
  QJsonObject cur = fields;
  for (int i = 0; i < path.size(); ++i) {
    if (!cur.contains(path[i])) return std::nullopt;
    const QJsonValue v = cur.value(path[i]);
    if (i + 1 == path.size()) return v;
    const QJsonObject o = v.toObject();
    if (!o.contains("mapValue")) return std::nullopt;
    cur = o.value("mapValue").toObject().value("fields").toObject();
  }
  return std::nullopt;
}
// Sets the value at path, counted from segment i, or removes it when value is nullopt. QJsonObject
// hands out copies of nested objects, so each level changes its own copy and inserts it back into
// its parent.
void setPath(QJsonObject& fields, const QStringList& path, int i, const std::optional<QJsonValue>& value) {
  if (i + 1 == path.size()) {
    if (value)
      fields.insert(path[i], *value);
    else
      fields.remove(path[i]);
    return;
  }
  QJsonObject inner;
  const QJsonObject existing = fields.value(path[i]).toObject();
  // When setting, a value on the way that is not a map is replaced by a new map. When removing,
  // the call stops instead, so that deleting a.b from a document without a map "a" doesn't create
  // an empty one.
  if (existing.contains("mapValue"))
    inner = existing.value("mapValue").toObject().value("fields").toObject();
  else if (!value)
    return;
  setPath(inner, path, i + 1, value);
  fields.insert(path[i], QJsonObject{{"mapValue", QJsonObject{{"fields", inner}}}});
}

// Firestore's order of value types, then values within a type.
int typeRank(const QJsonObject& v) {
  if (v.contains("nullValue")) return 0;
  if (v.contains("booleanValue")) return 1;
  if (v.contains("integerValue") || v.contains("doubleValue")) return 2;
  if (v.contains("timestampValue")) return 3;
  if (v.contains("stringValue")) return 4;
  if (v.contains("bytesValue")) return 5;
  if (v.contains("referenceValue")) return 6;
  if (v.contains("geoPointValue")) return 7;
  if (v.contains("arrayValue")) return 8;
  if (v.contains("mapValue")) return 9;
  // Marks an object with none of the known type keys, an empty one included. checkFields refuses
  // fields of this rank.
  return 10;
}
// Expects a value of rank 2. Integers travel as JSON strings and doubles as JSON numbers, hence
// the two ways of reading.
double number(const QJsonObject& v) {
  return v.contains("integerValue") ? v.value("integerValue").toString().toDouble() : v.value("doubleValue").toDouble();
}
// Three-way comparison, -1, 0 or 1, shared by query sorting, filters and array transforms. Values
// of different types are ordered by rank alone, so a change here affects all three uses.
int compareValues(const QJsonObject& a, const QJsonObject& b) {
  const int ra = typeRank(a), rb = typeRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  const auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (ra) {
    case 1:
      return cmp(a.value("booleanValue").toBool(), b.value("booleanValue").toBool());
    case 2:
      // Two integers are compared as 64-bit numbers because a double can't tell 9007199254740993
      // from 9007199254740992. A mixed pair goes through double, so 1 equals 1.0.
      if (a.contains("integerValue") && b.contains("integerValue"))
        return cmp(a.value("integerValue").toString().toLongLong(), b.value("integerValue").toString().toLongLong());
      return cmp(number(a), number(b));
    case 3:
      return cmp(parseTime(a.value("timestampValue").toString()), parseTime(b.value("timestampValue").toString()));
    case 4:
      // UTF-8 bytes sort in code point order. QString's own comparison works on UTF-16 units and
      // would put an emoji, stored as surrogates, before a character such as U+FF5E.
      return cmp(a.value("stringValue").toString().toUtf8(), b.value("stringValue").toString().toUtf8());
    case 5:
      return cmp(QByteArray::fromBase64(a.value("bytesValue").toString().toLatin1()),
                 QByteArray::fromBase64(b.value("bytesValue").toString().toLatin1()));
    case 6:
      return cmp(a.value("referenceValue").toString(), b.value("referenceValue").toString());
    case 8: {
      const QJsonArray x = a.value("arrayValue").toObject().value("values").toArray();
      const QJsonArray y = b.value("arrayValue").toObject().value("values").toArray();
      // The first differing element decides. If one array is the start of the other, the shorter
      // comes first: [1, 2] before [1, 2, 0].
      for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i)
        if (int c = compareValues(x[i].toObject(), y[i].toObject())) return c;
      return cmp(x.size(), y.size());
    }
    case 9: {
      const QJsonObject x = a.value("mapValue").toObject().value("fields").toObject();
      const QJsonObject y = b.value("mapValue").toObject().value("fields").toObject();
      // QJsonObject gives its keys sorted, so both maps are walked in the same order. At each
      // position the key is compared first, then its value, and the number of fields decides last.
      QStringList kx = x.keys(), ky = y.keys();
      for (qsizetype i = 0; i < std::min(kx.size(), ky.size()); ++i) {
        if (int c = cmp(kx[i], ky[i])) return c;
        if (int c = compareValues(x.value(kx[i]).toObject(), y.value(ky[i]).toObject())) return c;
      }
      return cmp(kx.size(), ky.size());
    }
    default:
      return 0;
  }
}
bool isNaN(const QJsonObject& v) { return v.contains("doubleValue") && std::isnan(v.value("doubleValue").toDouble()); }

}  // namespace

struct FirestoreModule::State {
  // The times are kept in the form rfc3339 gives, ready to be sent and to be compared with a
  // precondition.
  struct Doc {
    QJsonObject fields;
    QString createTime;
    QString updateTime;
  };
  // Null until start sets it. authorize then finds no auth module and refuses requests that bring
  // a token.
  DevStack* stack = nullptr;
  HttpServer server;
  // Keys are whole paths, such as {"Users", "u1", "Scheduled", "s1"}, compared segment by segment,
  // so iteration yields documents in path order. A parent document need not exist for those below
  // it.
  std::map<QStringList, Doc> docs;
  // Last time given out by tick, in microseconds.
  qint64 lastTime = 0;
  int requests = 0;
  QStringList requestPaths;  // decoded, one per request
  QStringList queryPaths;    // decoded parent paths of the queries
  // How many more matching queries are to fail; handle counts it down.
  int failingQueries = 0;
  QString failingPart;
  // Project used in document names. start sets a first value and each request with a valid
  // database path replaces it with its own.
  QString project;

  // Gives strictly rising times although the clock is read in milliseconds: if the last was
  // 1700000000123000 and the clock hasn't moved, the next is 1700000000123001. Two writes in a row
  // thus get different update times, which updateTime preconditions need.
  qint64 tick() {
    lastTime = std::max(QDateTime::currentMSecsSinceEpoch() * 1000, lastTime + 1);
    return lastTime;
  }
  QString root() const { return "projects/" + project + "/databases/(default)/documents"; }
  QString name(const QStringList& path) const {
    QStringList enc;
    for (const QString& s : path) enc << s;
    return root() + "/" + enc.join('/');
  }
  QJsonObject toJson(const QStringList& path, const Doc& d) const {
    QJsonObject o{{"name", name(path)}, {"createTime", d.createTime}, {"updateTime", d.updateTime}};
    if (!d.fields.isEmpty()) o["fields"] = d.fields;
    return o;
  }
  // A document name ("projects/p/databases/(default)/documents/Users/u") back to its segments.
  QStringList fromName(const QString& n) const {
    const QString prefix = root() + "/";
    if (!n.startsWith(prefix)) fail(400, "INVALID_ARGUMENT", "Document name outside this database: " + n);
    const QStringList segs = n.mid(prefix.size()).split('/');
    // Documents sit at even depth, as collection and id pairs: Users/u1 has two segments,
    // Users/u1/Scheduled has three and names a collection.
    if (segs.size() % 2 != 0 || segs.contains(QString())) fail(400, "INVALID_ARGUMENT", "Invalid document name: " + n);
    return segs;
  }

  // The rule a real project would deploy: each user owns Users/{uid} and everything below it.
  void authorize(const HttpRequest& r, const QStringList& path) const {
    // A token that can't be verified ends in 401. No token at all, or a valid one of another user,
    // ends in 403.
    const QByteArray token = r.bearer();
    auto* auth = stack ? stack->module<AuthModule>() : nullptr;
    std::optional<IdTokenClaims> claims;
    if (!token.isEmpty()) {
      claims = auth ? auth->verifyIdToken(token) : std::nullopt;
      if (!claims)
        fail(401, "UNAUTHENTICATED",
             "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other "
             "valid authentication credential.");
    }
    // The size test comes first because it guards the two index accesses. It also refuses a path
    // of "Users" alone, so nobody can list or query across users.
    if (!claims || path.size() < 2 || path[0] != "Users" || path[1] != claims->uid)
      fail(403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
  }

  // Common form of a PATCH, a DELETE and each entry of a commit, so that checkPrecondition and
  // apply serve them alike. With no mask the fields replace the document; with an empty mask the
  // stored fields stay as they are. An unset exists or an empty updateTime means no such
  // condition.
  struct Write {
    QStringList path;
    bool isDelete = false;
    QJsonObject fields;
    std::optional<QStringList> mask;  // field paths as given
    std::optional<bool> exists;
    QString updateTime;  // precondition
    QJsonArray transforms;
  };

  // Only reads the store. Callers run it before apply, which checks no conditions itself.
  void checkPrecondition(const Write& w) const {
    auto it = docs.find(w.path);
    const bool present = it != docs.end();
    if (w.exists && *w.exists && !present) fail(404, "NOT_FOUND", "No document to update: " + name(w.path));
    if (w.exists && !*w.exists && present) fail(409, "ALREADY_EXISTS", "Document already exists: " + name(w.path));
    // Compared as text, so a client must send back the exact string it was given. A missing
    // document fails this condition too.
    if (!w.updateTime.isEmpty() && (!present || it->second.updateTime != w.updateTime))
      fail(400, "FAILED_PRECONDITION", "The document has changed since the given time.");
  }
  // Descends into nested maps, and throws at the first field whose value has no known type key.
  static void checkFields(const QJsonObject& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const QJsonObject v = it.value().toObject();
      if (typeRank(v) == 10) fail(400, "INVALID_ARGUMENT", "Invalid value for field " + it.key());
      if (v.contains("mapValue")) checkFields(v.value("mapValue").toObject().value("fields").toObject());
    }
  }

  // Applies one checked write; gives the transform results.
  QJsonArray apply(const Write& w, qint64 time) {
    // One stamp serves the update time and REQUEST_TIME transforms. Commit passes the same time
    // for all its writes, so they agree as well.
    const QString stamp = rfc3339(time);
    if (w.isDelete) {
      // Erasing a path that isn't stored does nothing, so such a delete succeeds unless a
      // precondition forbids it.
      docs.erase(w.path);
      return {};
    }
    auto it = docs.find(w.path);
    // Works on a copy that is stored only at the end, so a bad field path or transform that throws
    // halfway leaves this document unchanged. An existing document keeps its createTime.
    Doc d = it != docs.end() ? it->second : Doc{{}, stamp, stamp};
    if (it == docs.end()) d.createTime = stamp;
    if (w.mask) {
      for (const QString& p : *w.mask) {
        const QStringList segs = parseFieldPath(p);
        // A path in the mask that has no value in the write is removed. With mask a, b and only a
        // given, a is set, b is deleted, and other fields stay.
        setPath(d.fields, segs, 0, getPath(w.fields, segs));
      }
    } else {
      d.fields = w.fields;
    }
    QJsonArray results;
    // Transforms run after the fields are merged and in the given order, so a later one sees the
    // result of an earlier one. Each adds one result, which keeps results in step with the
    // transforms.
    for (const auto& tv : w.transforms) {
      const QJsonObject t = tv.toObject();
      const QStringList segs = parseFieldPath(t.value("fieldPath").toString());
      QJsonObject result;
      if (t.value("setToServerValue").toString() == "REQUEST_TIME") {
        result = QJsonObject{{"timestampValue", stamp}};
      } else if (t.contains("appendMissingElements") || t.contains("removeAllFromArray")) {
        // A missing field, or one that is not an array, counts as an empty array.
        const auto current = getPath(d.fields, segs);
        QJsonArray values =
            current ? current->toObject().value("arrayValue").toObject().value("values").toArray() : QJsonArray{};
        const bool append = t.contains("appendMissingElements");
        const QJsonArray given =
            t.value(append ? "appendMissingElements" : "removeAllFromArray").toObject().value("values").toArray();
        for (const auto& g : given) {
          if (append) {
            // Tested against the growing list, so a value given twice is added once. Equality is
            // that of compareValues: appending 1.0 to an array holding 1 adds nothing.
            const bool has = std::any_of(values.begin(), values.end(), [&](const QJsonValue& v) {
              return compareValues(v.toObject(), g.toObject()) == 0;
            });
            if (!has) values.append(g);
          } else {
            // Walks backwards because removeAt shifts the later elements down; going forwards
            // would skip the one after each removal.
            for (qsizetype i = values.size() - 1; i >= 0; --i)
              if (compareValues(values[i].toObject(), g.toObject()) == 0) values.removeAt(i);
          }
        }
        result = QJsonObject{{"arrayValue", QJsonObject{{"values", values}}}};
      } else if (t.contains("increment")) {
        const auto current = getPath(d.fields, segs);
        const QJsonObject by = t.value("increment").toObject();
        const QJsonObject cur = current ? current->toObject() : QJsonObject{};
        // Two integers stay an integer, written back as text: "5" plus "2" gives "7". With a
        // double on either side, as in 5 plus 0.5, the sum is a double. If the field is missing or
        // not a number, it takes the operand itself.
        if (cur.contains("integerValue") && by.contains("integerValue"))
          result = QJsonObject{{"integerValue", QString::number(cur.value("integerValue").toString().toLongLong() +
                                                                by.value("integerValue").toString().toLongLong())}};
        else if (typeRank(cur) == 2)
          result = QJsonObject{{"doubleValue", number(cur) + number(by)}};
        else
          result = by;
      } else {
        fail(400, "INVALID_ARGUMENT", "Unsupported field transform.");
      }
      setPath(d.fields, segs, 0, QJsonValue(result));
      results.append(result);
    }
    d.updateTime = stamp;
    docs[w.path] = d;
    return results;
  }

  // Evaluates a filter tree by recursion. An operator or filter kind that isn't known is refused
  // with a 400, not treated as no match.
  bool matches(const QJsonObject& fields, const QJsonObject& filter) const {
    if (filter.contains("compositeFilter")) {
      const QJsonObject c = filter.value("compositeFilter").toObject();
      const QJsonArray parts = c.value("filters").toArray();
      // Stops at the first part that settles the outcome. With no parts, OR gives false and AND
      // gives true.
      const bool any = c.value("op").toString() == "OR";
      for (const auto& p : parts) {
        const bool m = matches(fields, p.toObject());
        if (any && m) return true;
        if (!any && !m) return false;
      }
      return !any;
    }
    if (filter.contains("unaryFilter")) {
      const QJsonObject u = filter.value("unaryFilter").toObject();
      const auto v = getPath(fields, parseFieldPath(u.value("field").toObject().value("fieldPath").toString()));
      // A document without the field doesn't match, even for IS_NOT_NULL.
      if (!v) return false;
      const QJsonObject val = v->toObject();
      const QString op = u.value("op").toString();
      if (op == "IS_NULL") return val.contains("nullValue");
      if (op == "IS_NOT_NULL") return !val.contains("nullValue");
      if (op == "IS_NAN") return isNaN(val);
      if (op == "IS_NOT_NAN") return !isNaN(val);
      fail(400, "INVALID_ARGUMENT", "Unknown unary operator " + op);
    }
    if (!filter.contains("fieldFilter")) fail(400, "INVALID_ARGUMENT", "Unknown filter.");
    const QJsonObject f = filter.value("fieldFilter").toObject();
    const QString op = f.value("op").toString();
    const QJsonObject want = f.value("value").toObject();
    const auto got = getPath(fields, parseFieldPath(f.value("field").toObject().value("fieldPath").toString()));
    if (!got) return false;
    const QJsonObject v = got->toObject();
    // Operand list of IN, NOT_IN and ARRAY_CONTAINS_ANY; it is empty if the operand isn't an
    // array.
    const QJsonArray list = want.value("arrayValue").toObject().value("values").toArray();
    const auto inList = [&](const QJsonObject& x) {
      return std::any_of(list.begin(), list.end(),
                         [&](const QJsonValue& e) { return compareValues(x, e.toObject()) == 0; });
    };
    const QJsonArray have = v.value("arrayValue").toObject().value("values").toArray();
    // Range operators match only within one type. Without this, "less than 10" would also match
    // null and booleans, which rank below numbers.
    const bool sameType = typeRank(v) == typeRank(want);
    const int c = compareValues(v, want);
    if (op == "EQUAL") return c == 0;
    // A stored null matches neither NOT_EQUAL nor NOT_IN.
    if (op == "NOT_EQUAL") return c != 0 && !v.contains("nullValue");
    if (op == "LESS_THAN") return sameType && c < 0;
    if (op == "LESS_THAN_OR_EQUAL") return sameType && c <= 0;
    if (op == "GREATER_THAN") return sameType && c > 0;
    if (op == "GREATER_THAN_OR_EQUAL") return sameType && c >= 0;
    if (op == "IN") return inList(v);
    if (op == "NOT_IN") return !inList(v) && !v.contains("nullValue");
    if (op == "ARRAY_CONTAINS")
      return std::any_of(have.begin(), have.end(),
                         [&](const QJsonValue& e) { return compareValues(e.toObject(), want) == 0; });
    if (op == "ARRAY_CONTAINS_ANY")
      return std::any_of(have.begin(), have.end(), [&](const QJsonValue& e) { return inList(e.toObject()); });
    fail(400, "INVALID_ARGUMENT", "Unknown operator " + op);
  }

  // Filters the documents, sorts the hits, then cuts out offset and limit, in that order, so that
  // the limit counts matching documents in their final order.
  QJsonArray runQuery(const QStringList& parent, const QJsonObject& q) {
    const QJsonArray from = q.value("from").toArray();
    if (from.size() != 1) fail(400, "INVALID_ARGUMENT", "A query names exactly one collection.");
    const QString collection = from[0].toObject().value("collectionId").toString();
    const bool descendants = from[0].toObject().value("allDescendants").toBool();
    const QJsonObject where = q.value("where").toObject();
    const QJsonArray orderBy = q.value("orderBy").toArray();
    struct Order {
      QStringList field;  // empty: the document name
      bool descending;
    };
    std::vector<Order> orders;
    for (const auto& o : orderBy) {
      const QString fp = o.toObject().value("field").toObject().value("fieldPath").toString();
      // The empty list can stand for the document name because parseFieldPath never returns one.
      orders.push_back(Order{fp == "__name__" ? QStringList{} : parseFieldPath(fp),
                             o.toObject().value("direction").toString() == "DESCENDING"});
    }
    struct Hit {
      QStringList path;
      // Points into docs, which stays unchanged while the query runs.
      const Doc* doc;
      std::vector<QJsonObject> keys;  // one per order, read once
    };
    std::vector<Hit> hits;
    for (const auto& [path, doc] : docs) {
      // A match lies at least a collection and an id below the parent. For parent Users/u1 and
      // collection Scheduled, Users/u1/Scheduled/s1 has 4 segments, 2 more than the parent.
      if (path.size() < parent.size() + 2 || path.mid(0, parent.size()) != parent) continue;
      if (path[path.size() - 2] != collection) continue;
      // With allDescendants a deeper path such as Users/u1/Lists/l1/Scheduled/s2 counts too;
      // otherwise only the level right below the parent does.
      if (!descendants && path.size() != parent.size() + 2) continue;
      if (!where.isEmpty() && !matches(doc.fields, where)) continue;
      Hit h{path, &doc, {}};
      bool hasOrderFields = true;
      for (const Order& o : orders) {
        if (o.field.isEmpty()) {
          // An empty placeholder keeps keys[i] lined up with orders[i] in the sort.
          h.keys.emplace_back();
          continue;
        }
        const auto v = getPath(doc.fields, o.field);
        // A document lacking a field the query sorts by is left out of the result.
        if (!v) hasOrderFields = false;
        h.keys.push_back(v ? v->toObject() : QJsonObject{});
      }
      if (hasOrderFields) hits.push_back(std::move(h));
    }
    // Ties are broken by path, in the direction of the last order, so results come in a definite
    // order and pages by offset fit together.
    const bool lastDescending = !orders.empty() && orders.back().descending;
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
      for (size_t i = 0; i < orders.size(); ++i) {
        const int c = orders[i].field.isEmpty() ? (a.path < b.path ? -1 : (b.path < a.path ? 1 : 0))
                                                : compareValues(a.keys[i], b.keys[i]);
        if (c != 0) return orders[i].descending ? c > 0 : c < 0;
      }
      return lastDescending ? b.path < a.path : a.path < b.path;
    });
    const int offset = q.value("offset").toInt();
    // The limit may be a plain number or an object with a value member. -1 stands for no limit,
    // while a limit of 0 gives no documents.
    const int limit = q.contains("limit")
                          ? (q.value("limit").isObject() ? q.value("limit").toObject().value("value").toInt()
                                                         : q.value("limit").toInt())
                          : -1;
    // Taken from tick, so a write after this query gets a later time than the query's read time.
    const QString readTime = rfc3339(tick());
    QJsonArray out;
    for (size_t i = static_cast<size_t>(std::max(offset, 0)); i < hits.size(); ++i) {
      if (limit >= 0 && out.size() >= limit) break;
      out.append(QJsonObject{{"document", toJson(hits[i].path, *hits[i].doc)}, {"readTime", readTime}});
    }
    // An empty result still answers with one entry, which holds just the read time.
    if (out.isEmpty()) out.append(QJsonObject{{"readTime", readTime}});
    return out;
  }

  Write patchWrite(const HttpRequest& r, const QStringList& path) const {
    const QJsonDocument body = r.json();
    if (!body.isObject()) fail(400, "INVALID_ARGUMENT", "Invalid JSON payload.");
    Write w;
    w.path = path;
    w.fields = body.object().value("fields").toObject();
    checkFields(w.fields);
    const QUrlQuery q(r.url);
    // The parameter is repeated once per field path. Its absence leaves the mask unset, and the
    // PATCH then replaces the whole document.
    if (q.hasQueryItem("updateMask.fieldPaths"))
      w.mask = q.allQueryItemValues("updateMask.fieldPaths", QUrl::FullyDecoded);
    if (q.hasQueryItem("currentDocument.exists")) w.exists = q.queryItemValue("currentDocument.exists") == "true";
    w.updateTime = q.queryItemValue("currentDocument.updateTime", QUrl::FullyDecoded);
    return w;
  }

  Write commitWrite(const HttpRequest& r, const QJsonObject& w) const {
    Write out;
    if (w.contains("delete")) {
      out.isDelete = true;
      out.path = fromName(w.value("delete").toString());
    } else if (w.contains("update")) {
      const QJsonObject doc = w.value("update").toObject();
      out.path = fromName(doc.value("name").toString());
      out.fields = doc.value("fields").toObject();
      checkFields(out.fields);
      if (w.contains("updateMask")) {
        // Set even when no paths follow, since an empty mask changes no fields while an unset one
        // replaces them all.
        out.mask = QStringList{};
        for (const auto& p : w.value("updateMask").toObject().value("fieldPaths").toArray())
          out.mask->append(p.toString());
      }
      out.transforms = w.value("updateTransforms").toArray();
    } else if (w.contains("transform")) {
      const QJsonObject t = w.value("transform").toObject();
      out.path = fromName(t.value("document").toString());
      // A transform brings no fields of its own. Without this empty mask, apply would wipe the
      // stored fields before transforming.
      out.mask = QStringList{};
      out.transforms = t.value("fieldTransforms").toArray();
    } else {
      fail(400, "INVALID_ARGUMENT", "A write must update, delete or transform.");
    }
    const QJsonObject pre = w.value("currentDocument").toObject();
    if (pre.contains("exists")) out.exists = pre.value("exists").toBool();
    out.updateTime = pre.value("updateTime").toString();
    // Each write is authorized for its own document, because the commit address itself names none.
    authorize(r, out.path);
    return out;
  }

  HttpResponse handle(const HttpRequest& r) {
    // Counted before the address is checked, so requests that end in an error are included.
    ++requests;
    requestPaths << r.url.path();
    // Segments are split before decoding, so an encoded "/" inside an id stays inside that id.
    QStringList raw = r.url.path(QUrl::FullyEncoded).split('/');
    // "/v1/projects/p/databases/(default)/documents" splits into 7 parts, the first empty because
    // of the leading slash. The document path starts at index 7.
    if (raw.size() < 7 || raw[1] != "v1" || raw[2] != "projects" || raw[4] != "databases")
      return fsError(404, "NOT_FOUND", "Unknown resource.");
    QString method;
    // The method follows the last colon of the last segment: "documents:runQuery" gives "runQuery"
    // and leaves "documents", which the check below expects.
    const qsizetype colon = raw.last().lastIndexOf(':');
    if (colon >= 0) {
      method = raw.last().mid(colon + 1);
      raw.last().truncate(colon);
    }
    QStringList segs;
    for (const QString& s : raw) segs << QUrl::fromPercentEncoding(s.toUtf8());
    if (segs[5] != "(default)" || segs[6] != "documents") return fsError(404, "NOT_FOUND", "Unknown database.");
    project = segs[3];
    const QStringList path = segs.mid(7);
    if (path.contains(QString())) return fsError(400, "INVALID_ARGUMENT", "Empty path segment.");
    try {
      if (r.method == "POST" && method == "runQuery") {
        // An even length, zero included, names a document or the root.
        if (path.size() % 2 != 0) fail(400, "INVALID_ARGUMENT", "A query's parent is a document or the database root.");
        const QJsonDocument body = r.json();
        if (!body.isObject()) fail(400, "INVALID_ARGUMENT", "Invalid JSON payload.");
        const QJsonObject q = body.object().value("structuredQuery").toObject();
        // With an empty from list this yields an empty name instead of failing; runQuery refuses
        // such a query later.
        const QString collection = q.value("from").toArray().at(0).toObject().value("collectionId").toString();
        const QString queried = (path + QStringList{collection}).join('/');
        // Recorded before the forced failure and the access check, so queryCount includes queries
        // that were refused or made to fail.
        queryPaths << queried;
        if (failingQueries > 0 && queried.contains(failingPart)) {
          --failingQueries;
          return fsError(500, "INTERNAL", "The database had a bad moment.");
        }
        // Checks the collection being queried and not only its parent, so a root query on "Users"
        // is refused.
        authorize(r, path + QStringList{collection});
        return HttpResponse::json(QJsonDocument(runQuery(path, q)));
      }
      if (r.method == "POST" && method == "commit" && path.isEmpty()) {
        const QJsonDocument body = r.json();
        if (!body.isObject()) fail(400, "INVALID_ARGUMENT", "Invalid JSON payload.");
        std::vector<Write> writes;
        // Parses and authorizes the whole batch, and the next line checks its preconditions,
        // before anything is stored. One bad write therefore rejects the commit.
        for (const auto& w : body.object().value("writes").toArray()) writes.push_back(commitWrite(r, w.toObject()));
        for (const Write& w : writes) checkPrecondition(w);
        // Apply to a copy so that a failing transform leaves the store as it was.
        const auto saved = docs;
        const qint64 time = tick();
        QJsonArray results;
        try {
          for (const Write& w : writes) {
            const QJsonArray tr = apply(w, time);
            QJsonObject res{{"updateTime", rfc3339(time)}};
            if (!tr.isEmpty()) res["transformResults"] = tr;
            results.append(res);
          }
        } catch (...) {
          // Undoes the writes already applied, then passes the error on to the outer handler,
          // which answers with it.
          docs = saved;
          throw;
        }
        return HttpResponse::json(QJsonObject{{"writeResults", results}, {"commitTime", rfc3339(time)}});
      }
      if (!method.isEmpty()) fail(404, "NOT_FOUND", "Unknown method " + method);
      // An odd length names a collection. Only documents directly in it are listed, not those in
      // collections below them.
      if (path.size() % 2 == 1) {
        if (r.method != "GET") fail(400, "INVALID_ARGUMENT", "Collections can only be listed.");
        authorize(r, path);
        QJsonArray list;
        for (const auto& [p, d] : docs)
          if (p.size() == path.size() + 1 && p.mid(0, path.size()) == path) list.append(toJson(p, d));
        return HttpResponse::json(list.isEmpty() ? QJsonObject{} : QJsonObject{{"documents", list}});
      }
      if (path.isEmpty()) fail(400, "INVALID_ARGUMENT", "No document named.");
      authorize(r, path);
      if (r.method == "GET") {
        auto it = docs.find(path);
        if (it == docs.end()) fail(404, "NOT_FOUND", "Document \"" + name(path) + "\" not found.");
        return HttpResponse::json(toJson(path, it->second));
      }
      if (r.method == "PATCH") {
        const Write w = patchWrite(r, path);
        // Must come before apply, which would otherwise create or change the document first.
        checkPrecondition(w);
        apply(w, tick());
        // at can't miss here, since apply has just stored this path.
        return HttpResponse::json(toJson(path, docs.at(path)));
      }
      if (r.method == "DELETE") {
        Write w;
        w.path = path;
        w.isDelete = true;
        const QUrlQuery q(r.url);
        if (q.hasQueryItem("currentDocument.exists")) w.exists = q.queryItemValue("currentDocument.exists") == "true";
        checkPrecondition(w);
        apply(w, tick());
        return HttpResponse::json(QJsonObject{});
      }
      fail(405, "INVALID_ARGUMENT", "Method not allowed.");
    } catch (const Failure& f) {
      return f.response;
    }
  }
};

FirestoreModule::FirestoreModule() : d_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
FirestoreModule::~FirestoreModule() = default;

// Routes are set before the server listens, so the first request finds its handler. Port 0 lets
// the system choose a free port, which is why the base URL is read and published only after
// listen.
void FirestoreModule::start(DevStack& stack) {
  d_->stack = &stack;
  d_->project = QStringLiteral("vantrelle-dev");
  for (const QByteArray& verb : {QByteArray("GET"), QByteArray("PATCH"), QByteArray("DELETE"), QByteArray("POST")})
    d_->server.route(verb, "/v1/*", [this](const HttpRequest& r) { return d_->handle(r); });
  d_->server.listen(0);
  stack.setEnv("VANTRELLE_FIRESTORE_URL", d_->server.baseUrl());
  stack.setAddress("firestore", d_->server.baseUrl());
}

// Gives nullopt for a document that isn't stored, and an empty object for one without fields.
std::optional<QJsonObject> FirestoreModule::documentFields(const QStringList& path) const {
  auto it = d_->docs.find(path);
  if (it == d_->docs.end()) return std::nullopt;
  return it->second.fields;
}
// Replaces the whole document, as no mask is set, but keeps an existing createTime. It goes past
// the access rule, preconditions and field checks, so the caller must pass a full document path
// and valid typed values.
void FirestoreModule::putDocument(const QStringList& path, const QJsonObject& fields) {
  State::Write w;
  w.path = path;
  w.fields = fields;
  d_->apply(w, d_->tick());
}
// Tells whether the document was there. Documents in collections below it stay.
bool FirestoreModule::removeDocument(const QStringList& path) { return d_->docs.erase(path) > 0; }
QList<QStringList> FirestoreModule::documentPaths() const {
  QList<QStringList> out;
  for (const auto& [p, d] : d_->docs) out << p;
  return out;
}
QString FirestoreModule::baseUrl() const { return d_->server.baseUrl(); }
int FirestoreModule::requestCount() const { return d_->requests; }
// A new call replaces the count and text of the previous one and doesn't add to them.
void FirestoreModule::failNextQueries(int count, const QString& pathPart) {
  d_->failingQueries = count;
  d_->failingPart = pathPart;
}
int FirestoreModule::queryCount(const QString& pathPart) const { return int(d_->queryPaths.filter(pathPart).size()); }
// Matches a case-sensitive part of the decoded URL path, which includes the project and any method
// suffix such as ":commit".
int FirestoreModule::requestCount(const QString& pathPart) const {
  return int(d_->requestPaths.filter(pathPart).size());
}

DEVSTACK_MODULE(FirestoreModule);

}  // namespace devstack
