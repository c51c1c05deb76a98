// GCC 12 reports a false maybe-uninitialized on moving the stream's event variant of an empty type.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "objectdb/database.h"

#include "worker.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace objectdb {

namespace {

// Format of the file layout. Each step brings a file from version i to i + 1 inside the same
// transaction that records the new version; the tables themselves follow the collection schemas.
using Migration = void (*)(sqlite3*);
// The length of this list is the current format version. open() runs the steps from the stored
// version up to it, so new steps go at the end and existing ones keep their position: a file at
// version 0 runs steps[0] and is then recorded as version 1.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> steps = {
      [](sqlite3*) {},  // 0 -> 1: the first layout, created from the schemas
  };
  return steps;
}

// Never destroyed: a database still open at exit closes during static teardown and needs them.
std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Canonical paths of the directories in use by this process, read and changed only under
// registryMutex(). The database name is not part of the key, so one directory holds one open
// instance at a time.
std::set<QString>& openDirectories() {
  static auto* dirs = new std::set<QString>;
  return *dirs;
}

// Identifiers cannot be bound as parameters, so they are checked and spliced into the SQL text.
// The quotes let a keyword such as order serve as a name; a name such as a-b throws.
std::string quoted(const QString& identifier) {
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!valid.match(identifier).hasMatch()) throw DbError("Invalid name in schema: " + identifier.toStdString());
  return '"' + identifier.toStdString() + '"';
}

const char* columnType(PropertyType t) {
  switch (t) {
    case PropertyType::Bool:
    case PropertyType::Byte:
    case PropertyType::Long:
    case PropertyType::Date:
      return "INTEGER";
    case PropertyType::Double:
      return "REAL";
    case PropertyType::String:
      return "TEXT";
    default:
      return "BLOB";
  }
}

// The detail comes from the connection's last error, so call this before anything else runs on
// that connection. Telling a unique violation from other constraint failures needs the extended
// result codes that open() switches on.
[[noreturn]] void fail(sqlite3* db, int rc, const char* what) {
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
    throw UniqueViolation("Unique index violated: " + detail);
  throw DbError(std::string(what) + ": " + detail);
}

constexpr std::int64_t kMapSize = 256 * 1024 * 1024;

// The records this thread built and wrote live in its own glibc arena, whose free top malloc_trim
// leaves alone: a free of at least 64 KiB (and below the 128 KiB from which blocks are mapped on
// their own) makes the arena give back its top beyond the trim threshold; malloc_trim then gives
// back the free pages inside every arena.
void trimThreadHeap() {
#ifdef __GLIBC__
  // Volatile keeps the compiler from dropping the malloc and free pair, whose only purpose is its
  // effect on the arena.
  static void* volatile block = nullptr;
  block = std::malloc(96 * 1024);
  std::free(block);
  block = nullptr;
  malloc_trim(0);
#endif
}

// For statements without parameters or rows of interest. Masking with 0xff reduces an extended
// code to its primary one, so 2067 (unique constraint) becomes 19 (SQLITE_CONSTRAINT), and this
// works whether or not extended codes are on.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    if ((rc & 0xff) == SQLITE_CONSTRAINT) throw UniqueViolation("Unique index violated: " + msg);
    throw DbError(msg);
  }
}

}  // namespace

namespace detail {

// SQL prepared once per collection by buildInfo(). Property i is columns[i] and result column i +
// 1 of selectList, because the id comes first; the row readers and putRow() rely on this
// numbering.
struct CollectionInfo {
  CollectionSchema schema;
  std::string table;
  std::vector<std::string> columns;  // quoted, by property number
  std::string selectList;            // "isarId", then every column
  std::string insertNew;
  std::string upsert;
  std::vector<std::pair<int, std::string>> replaceDeletes;  // property, DELETE statement
};

// The connection is opened without SQLite's own mutex, so while it is open it must be used from
// the worker thread alone, one job at a time.
struct Core::State {
  sqlite3* db = nullptr;
  std::map<QString, CollectionInfo> collections;
  // Keyed by the exact SQL text and kept until closeDb().
  std::unordered_map<std::string, sqlite3_stmt*> statements;
  // Collections changed by the running write transaction: beginWrite() empties it, the WriteTxn
  // methods fill it, and commitWrite() turns it into notifications.
  std::set<QString> touched;

  ~State() { closeDb(); }

  // Statements go first, because sqlite3_close_v2 keeps a connection alive as long as it has
  // unfinalized statements. A second call finds nothing left to do, so close() and the destructors
  // can both end up here.
  void closeDb() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  const CollectionInfo& info(const QString& name) const {
    auto it = collections.find(name);
    if (it == collections.end()) throw DbError("Unknown collection " + name.toStdString());
    return it->second;
  }

  // Values are bound rather than written into the text, so the cache grows with the number of
  // query shapes, not of values. Two live Statement objects with the same SQL would share one
  // sqlite3_stmt and disturb each other's rows and bindings.
  sqlite3_stmt* prepare(const std::string& sql) {
    if (!db) throw DbError("Database is closed.");
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, "Prepare failed");
    statements.emplace(sql, stmt);
    return stmt;
  }
};

// Runs one cached statement; resets it on every way out.
class Statement {
 public:
  Statement(Core::State& s, const std::string& sql) : db_(s.db), stmt_(s.prepare(sql)) {}
  // Resetting ends the cursor, and clearing drops the pointers into texts_ before that member is
  // destroyed. The next user of the cached statement thus starts with every parameter null.
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Positions start at 1. Byte lists are bound without a copy, so the caller's value must stay
  // alive and unchanged until the last step().
  void bind(int i, const Value& v) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt_, i);
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, i, *n);
    } else if (auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt_, i, *d);
    } else if (auto* s = std::get_if<QString>(&v)) {
      // The vector may reallocate as more texts are added; moving a QByteArray keeps its heap
      // buffer, so pointers bound earlier remain valid.
      texts_.push_back(s->toUtf8());
      const QByteArray& utf8 = texts_.back();
      rc = sqlite3_bind_text64(stmt_, i, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC,
                               SQLITE_UTF8);
    } else if (auto* b = std::get_if<QByteArray>(&v)) {
      // An empty byte list is a value, not null; sqlite3_bind_blob with no data would bind null.
      if (b->isEmpty())
        rc = sqlite3_bind_zeroblob(stmt_, i, 0);
      else
        rc = sqlite3_bind_blob64(stmt_, i, b->constData(), static_cast<sqlite3_uint64>(b->size()), SQLITE_STATIC);
    }
    if (rc != SQLITE_OK) fail(db_, rc, "Bind failed");
  }
  // True while there is a row.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Constraint failures show up here, not in bind(): a write refused by a unique index leaves as
    // UniqueViolation.
    fail(db_, rc, "Statement failed");
  }
  // Positions start at 0, unlike those of bind(). The result follows the type stored in the row,
  // not the declared column type, and owns its data, since SQLite's pointers last only until the
  // next step.
  Value column(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, i);
      case SQLITE_TEXT: {
        // The text is fetched before its length, so that sqlite3_column_bytes counts the bytes of
        // the UTF-8 form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, i));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        const int n = sqlite3_column_bytes(stmt_, i);
        // SQLite returns a null pointer for a blob of length zero. The empty literal gives an
        // empty but non-null list, which stays distinct from the monostate of a NULL column.
        return n > 0 ? QByteArray(p, n) : QByteArray("");
      }
      default:
        return std::monostate{};
    }
  }
  std::int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::vector<QByteArray> texts_;  // UTF-8 of bound texts, alive until the statement is reset
};

namespace {

void checkProperty(const CollectionInfo& info, int property) {
  // kIdProperty itself passes, as the id can be filtered and sorted on. The size is cast to int so
  // that a negative number is compared as such and not as a huge unsigned one.
  if (property < kIdProperty || property >= static_cast<int>(info.columns.size()))
    throw DbError("Unknown property with id " + std::to_string(property));
}

const std::string& columnOf(const CollectionInfo& info, int property) {
  static const std::string id = "\"isarId\"";
  return property == kIdProperty ? id : info.columns[property];
}

// WHERE, ORDER BY and LIMIT of a query, with the values to bind in order.
std::string queryTail(const CollectionInfo& info, const QueryParams& spec, std::vector<Value>& binds) {
  // Filters are joined with AND. One filter a = 5 with a limit of 3 and no sort gives WHERE "a" =
  // ? ORDER BY "isarId" ASC LIMIT ?, with 5 and 3 in binds; values must be pushed in the order
  // their placeholders appear.
  std::string sql;
  for (std::size_t i = 0; i < spec.filters.size(); ++i) {
    const Filter& f = spec.filters[i];
    checkProperty(info, f.property);
    sql += i == 0 ? " WHERE " : " AND ";
    // A comparison with = NULL matches no row in SQL, so a null value takes the IS NULL form
    // whatever the operator, and binds nothing.
    if (f.op == Filter::Op::IsNull || std::holds_alternative<std::monostate>(f.value)) {
      sql += columnOf(info, f.property) + " IS NULL";
    } else {
      sql += columnOf(info, f.property) + " = ?";
      binds.push_back(f.value);
    }
  }
  if (spec.sortProperty) {
    checkProperty(info, *spec.sortProperty);
    // The id breaks ties in the same direction, which makes the order of rows with equal sort
    // values fixed and a limit repeatable.
    sql += " ORDER BY " + columnOf(info, *spec.sortProperty) +
           (spec.order == Order::Descending ? " DESC, \"isarId\" DESC" : " ASC, \"isarId\" ASC");
  } else {
    sql += " ORDER BY \"isarId\" ASC";
  }
  if (spec.limit) {
    sql += " LIMIT ?";
    binds.push_back(static_cast<std::int64_t>(*spec.limit));
  }
  return sql;
}

// For a collection T with properties a and b, insertNew is INSERT INTO "T" ("a", "b") VALUES (?,
// ?). The upsert puts "isarId" first, takes three values and, on conflict, sets "a" =
// excluded."a", "b" = excluded."b".
CollectionInfo buildInfo(const CollectionSchema& schema) {
  CollectionInfo info;
  info.schema = schema;
  info.table = quoted(schema.name);
  info.selectList = "\"isarId\"";
  std::string placeholders, updates, cols;
  for (std::size_t i = 0; i < schema.properties.size(); ++i) {
    const std::string c = quoted(schema.properties[i].name);
    // syncSchema() creates the key column under this name itself.
    if (c == "\"isarId\"") throw DbError("isarId is not a property name");
    info.columns.push_back(c);
    info.selectList += ", " + c;
    cols += (i ? ", " : "") + c;
    placeholders += i ? ", ?" : "?";
    updates += (i ? ", " : "") + c + " = excluded." + c;
  }
  info.insertNew = "INSERT INTO " + info.table + " (" + cols + ") VALUES (" + placeholders + ")";
  // An empty column list is not valid SQL; DEFAULT VALUES adds a row that has only its assigned
  // id.
  if (schema.properties.empty()) info.insertNew = "INSERT INTO " + info.table + " DEFAULT VALUES";
  // Only a clash on the id turns into an update. A clash on another unique index still fails,
  // which is what UniqueRefuse relies on.
  info.upsert = "INSERT INTO " + info.table + " (\"isarId\"" + (cols.empty() ? "" : ", " + cols) + ") VALUES (?" +
                (placeholders.empty() ? "" : ", " + placeholders) + ") ON CONFLICT(\"isarId\") DO " +
                (updates.empty() ? "NOTHING" : "UPDATE SET " + updates);
  // The second condition spares the row being written, so saving a record again with an unchanged
  // unique value does not delete it first.
  for (std::size_t i = 0; i < schema.properties.size(); ++i)
    if (schema.properties[i].index == IndexKind::UniqueReplace)
      info.replaceDeletes.emplace_back(
          static_cast<int>(i), "DELETE FROM " + info.table + " WHERE " + info.columns[i] + " = ? AND \"isarId\" <> ?");
  return info;
}

// Creates what the schemas name and the file lacks: tables, columns, indexes.
void syncSchema(sqlite3* db, const std::map<QString, CollectionInfo>& collections) {
  // This only adds. Tables and columns that the file has but the schemas no longer name are left
  // with their data.
  for (const auto& [name, info] : collections) {
    // An INTEGER PRIMARY KEY is SQLite's rowid, so SQLite assigns it when an insert omits it and
    // sqlite3_last_insert_rowid returns it.
    exec(db, "CREATE TABLE IF NOT EXISTS " + info.table + " (\"isarId\" INTEGER PRIMARY KEY)");
    std::set<std::string> existing;
    {
      sqlite3_stmt* stmt = nullptr;
      const std::string sql = "SELECT name FROM pragma_table_info(?)";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(db, SQLITE_ERROR, "Schema read");
      const QByteArray tableName = name.toUtf8();
      sqlite3_bind_text(stmt, 1, tableName.constData(), -1, SQLITE_TRANSIENT);
      // Names are stored with quotes around them to compare equal to the quoted entries of
      // info.columns.
      while (sqlite3_step(stmt) == SQLITE_ROW)
        existing.insert('"' + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + '"');
      sqlite3_finalize(stmt);
    }
    for (std::size_t i = 0; i < info.schema.properties.size(); ++i) {
      const PropertySchema& p = info.schema.properties[i];
      // The column is added without a default, so rows already in the table read it as null.
      if (!existing.count(info.columns[i]))
        exec(db, "ALTER TABLE " + info.table + " ADD COLUMN " + info.columns[i] + " " + columnType(p.type));
      if (p.index == IndexKind::None) continue;
      const std::string indexName = quoted(name + "_" + p.name + "_index");
      // Both unique kinds get the same index. They differ in putRow(), which deletes the
      // conflicting rows beforehand for UniqueReplace only.
      const bool unique = p.index == IndexKind::UniqueReplace || p.index == IndexKind::UniqueRefuse;
      exec(db, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + indexName + " ON " +
                   info.table + " (" + info.columns[i] + ")");
    }
    for (const std::vector<int>& index : info.schema.orderedIndexes) {
      // The name lists the properties in index order: T over a and b becomes T_a_b_index.
      QString indexName = name;
      std::string columns;
      for (int p : index) {
        checkProperty(info, p);
        if (p == kIdProperty) throw DbError("The id cannot be part of an ordered index");
        indexName += QLatin1Char('_') + info.schema.properties[static_cast<std::size_t>(p)].name;
        columns += (columns.empty() ? "" : ", ") + info.columns[static_cast<std::size_t>(p)];
      }
      exec(db,
           "CREATE INDEX IF NOT EXISTS " + quoted(indexName + "_index") + " ON " + info.table + " (" + columns + ")");
    }
  }
}

}  // namespace

// Defined here because State is a complete type only in this file.
Core::~Core() = default;

// A plain BEGIN takes no lock yet. The snapshot is fixed by the first read, and later reads up to
// endRead() see that same state.
void Core::beginRead() { exec(state->db, "BEGIN"); }

void Core::endRead() {
  if (state->db) sqlite3_exec(state->db, "COMMIT", nullptr, nullptr, nullptr);
}

// IMMEDIATE takes the write lock at the start, so waiting for another writer, up to the busy
// timeout, happens here and not at the first change in mid-transaction.
void Core::beginWrite() {
  if (!state->db) throw DbError("Database is closed.");
  state->touched.clear();
  exec(state->db, "BEGIN IMMEDIATE");
}

// Runs on the database thread. Watches are told only after COMMIT has succeeded, through the UI
// event loop. The weak pointer keeps a queued notification from prolonging the life of the
// database or reaching a destroyed one.
void Core::commitWrite() {
  exec(state->db, "COMMIT");
  std::set<QString> touched = std::exchange(state->touched, {});
  if (touched.empty()) return;
  std::weak_ptr<Database> weak = owner;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak, touched = std::move(touched)] {
        if (auto db = weak.lock()) db->notifyCommitted(touched);
      },
      Qt::QueuedConnection);
}

// Forgets the touched collections, so undone changes notify nobody. Errors are ignored because
// this runs while another failure is being handled and must not throw.
void Core::rollbackWrite() noexcept {
  state->touched.clear();
  if (state->db) sqlite3_exec(state->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace detail

// ---- transactions (database thread) ----

std::optional<Row> Txn::getRow(const QString& collection, Id id) {
  auto& s = *core_->state;
  const auto& info = s.info(collection);
  detail::Statement st(s, "SELECT " + info.selectList + " FROM " + info.table + " WHERE \"isarId\" = ?");
  st.bind(1, static_cast<std::int64_t>(id));
  if (!st.step()) return std::nullopt;
  Row row;
  row.reserve(info.columns.size());
  // Result column 0 is the id, so property i is read from column i + 1.
  for (std::size_t i = 0; i < info.columns.size(); ++i) row.push_back(st.column(static_cast<int>(i) + 1));
  return row;
}

std::vector<std::pair<Id, Row>> Txn::findRows(const QueryParams& spec) {
  auto& s = *core_->state;
  const auto& info = s.info(spec.collection);
  std::vector<Value> binds;
  const std::string tail = detail::queryTail(info, spec, binds);
  detail::Statement st(s, "SELECT " + info.selectList + " FROM " + info.table + tail);
  for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i) + 1, binds[i]);
  std::vector<std::pair<Id, Row>> out;
  while (st.step()) {
    Row row;
    row.reserve(info.columns.size());
    for (std::size_t i = 0; i < info.columns.size(); ++i) row.push_back(st.column(static_cast<int>(i) + 1));
    out.emplace_back(st.integer(0), std::move(row));
  }
  return out;
}

// Returns one vector per requested property, in the requested order. Entries at the same position
// belong to the same row: two properties over three rows give two vectors of three values.
std::vector<std::vector<Value>> Txn::findColumns(const QueryParams& spec, const std::vector<int>& properties) {
  auto& s = *core_->state;
  const auto& info = s.info(spec.collection);
  if (properties.empty()) return {};
  std::string list;
  for (int p : properties) {
    detail::checkProperty(info, p);
    list += (list.empty() ? "" : ", ") + detail::columnOf(info, p);
  }
  std::vector<Value> binds;
  const std::string tail = detail::queryTail(info, spec, binds);
  detail::Statement st(s, "SELECT " + list + " FROM " + info.table + tail);
  for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i) + 1, binds[i]);
  std::vector<std::vector<Value>> columns(properties.size());
  while (st.step())
    for (std::size_t i = 0; i < properties.size(); ++i) columns[i].push_back(st.column(static_cast<int>(i)));
  return columns;
}

// The query is nested so that its limit counts: ten matching rows with a limit of 3 give 3. An
// aggregate yields a row even for an empty table, so the result of step() needs no check.
std::int64_t Txn::count(const QueryParams& spec) {
  auto& s = *core_->state;
  const auto& info = s.info(spec.collection);
  std::vector<Value> binds;
  const std::string tail = detail::queryTail(info, spec, binds);
  detail::Statement st(s, "SELECT count(*) FROM (SELECT 1 FROM " + info.table + tail + ")");
  for (std::size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i) + 1, binds[i]);
  st.step();
  return st.integer(0);
}

QStringList Txn::pragma(const QString& name, const QString& value) {
  static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]+$"));
  if (!word.match(name).hasMatch() || (!value.isEmpty() && !word.match(value).hasMatch()))
    throw DbError("Not a pragma: " + (name + QLatin1Char(' ') + value).toStdString());
  QString sql = QStringLiteral("PRAGMA ") + name;
  if (!value.isEmpty()) sql += QStringLiteral(" = ") + value;
  sqlite3* db = core_->state->db;
  if (!db) throw DbError("Database is closed.");
  // Prepared and finalized here, outside the statement cache. The finalize comes before the error
  // check, so a throw leaves no statement behind.
  sqlite3_stmt* stmt = nullptr;
  const QByteArray utf8 = sql.toUtf8();
  int rc = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, "Prepare failed");
  QStringList rows;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) fail(db, rc, "Statement failed");
  return rows;
}

std::int64_t Txn::cacheUsedBytes() {
  int used = 0, high = 0;
  sqlite3_db_status(core_->state->db, SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
  return used;
}

// Conflicting rows are deleted before the write, as the unique index would otherwise reject it. If
// row 5 holds "x" under a UniqueReplace index, putting "x" under id 7 removes row 5 and then
// writes row 7. Both steps belong to the caller's transaction.
Id WriteTxn::putRow(const QString& collection, Id id, const Row& row) {
  auto& s = *core_->state;
  const auto& info = s.info(collection);
  if (row.size() > info.columns.size()) throw DbError("Record has more values than its collection has properties");
  auto valueAt = [&](std::size_t i) -> const Value& { return slot(row, i); };
  for (const auto& [property, sql] : info.replaceDeletes) {
    const Value& v = valueAt(static_cast<std::size_t>(property));
    // SQLite lets any number of nulls share a unique index, so a null replaces nothing.
    if (std::holds_alternative<std::monostate>(v)) continue;
    detail::Statement del(s, sql);
    del.bind(1, v);
    del.bind(2, static_cast<std::int64_t>(id));
    del.step();
  }
  if (id == kNewId) {
    detail::Statement ins(s, info.insertNew);
    for (std::size_t i = 0; i < info.columns.size(); ++i) ins.bind(static_cast<int>(i) + 1, valueAt(i));
    ins.step();
    // Must be read before another insert on this connection changes it.
    id = sqlite3_last_insert_rowid(s.db);
  } else {
    detail::Statement up(s, info.upsert);
    up.bind(1, static_cast<std::int64_t>(id));
    // Parameter 1 is the id, so the properties start at 2.
    for (std::size_t i = 0; i < info.columns.size(); ++i) up.bind(static_cast<int>(i) + 2, valueAt(i));
    up.step();
  }
  s.touched.insert(collection);
  return id;
}

bool WriteTxn::removeRow(const QString& collection, Id id) {
  auto& s = *core_->state;
  const auto& info = s.info(collection);
  detail::Statement st(s, "DELETE FROM " + info.table + " WHERE \"isarId\" = ?");
  st.bind(1, static_cast<std::int64_t>(id));
  st.step();
  // Counts the rows of the DELETE just run. An id that did not exist gives 0 and marks nothing as
  // touched, so no watch fires.
  const bool removed = sqlite3_changes(s.db) > 0;
  if (removed) s.touched.insert(collection);
  return removed;
}

std::int64_t WriteTxn::clear(const QString& collection) {
  auto& s = *core_->state;
  const auto& info = s.info(collection);
  detail::Statement st(s, "DELETE FROM " + info.table);
  st.step();
  const std::int64_t n = sqlite3_changes64(s.db);
  if (n > 0) s.touched.insert(collection);
  return n;
}

// ---- the instance (UI loop) ----

QCoro::Task<std::shared_ptr<Database>> Database::open(QString directory, std::vector<CollectionSchema> schemas,
                                                      QString name) {
  // The steps build on each other: the directory must exist before its canonical path can be
  // found, and that path is reserved before any file is opened. From then on, a failure in the try
  // block stops the worker and gives the reservation back.
  if (!QDir().mkpath(directory)) throw DbError("Cannot create the database directory " + directory.toStdString());
  QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Resolves symbolic links and relative parts, so different spellings of one directory meet in
  // the same registry entry.
  const QString canonical = QDir(directory).canonicalPath();
  {
    std::lock_guard lock(registryMutex());
    if (!openDirectories().insert(canonical).second)
      throw DbError("An instance is already open in " + canonical.toStdString());
  }
  std::shared_ptr<Database> db(new Database());
  db->directory_ = canonical;
  db->name_ = name;
  auto worker = std::make_shared<detail::ThreadWorker>();
  db->worker_ = worker;
  db->core_ = std::make_shared<detail::Core>();
  db->core_->state = std::make_unique<detail::Core::State>();
  db->core_->owner = db;
  try {
    std::map<QString, detail::CollectionInfo> infos;
    // The SQL is built before the job is posted, so an invalid name fails without a database file
    // being created.
    for (const auto& schema : schemas) infos.emplace(schema.name, detail::buildInfo(schema));
    const QByteArray path = db->filePath().toUtf8();
    detail::OnDbThread<void> opening(worker, [core = db->core_, path, infos = std::move(infos)]() mutable {
      auto& s = *core->state;
      const int rc = sqlite3_open_v2(path.constData(), &s.db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
      // SQLite usually hands out a connection even when opening fails. Its message is copied
      // before closeDb() releases it.
      if (rc != SQLITE_OK) {
        const std::string msg = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
        s.closeDb();
        throw DbError("Cannot open database: " + msg);
      }
      try {
        sqlite3_extended_result_codes(s.db, 1);
        sqlite3_busy_timeout(s.db, 5000);
        exec(s.db, "PRAGMA journal_mode=WAL");
        exec(s.db, "PRAGMA synchronous=FULL");
        // Reads of large records come straight from the mapped file instead of page by page.
        exec(s.db, "PRAGMA mmap_size=" + std::to_string(kMapSize));
        // A negative size is in KiB, so the page cache may hold about 16 MiB.
        exec(s.db, "PRAGMA cache_size=-16384");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(s.db, "PRAGMA user_version", -1, &stmt, nullptr);
        // A new file reports user_version 0 and therefore runs every migration.
        int version = 0;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        const int current = static_cast<int>(migrations().size());
        if (version > current)
          throw DbError("The database was written by a newer version (format " + std::to_string(version) + ")");
        // Migrations, schema changes and the new version number commit together. An interrupted
        // upgrade leaves the old version in place and is repeated in full at the next open.
        exec(s.db, "BEGIN IMMEDIATE");
        try {
          for (int v = version; v < current; ++v) migrations()[v](s.db);
          detail::syncSchema(s.db, infos);
          if (version != current) exec(s.db, "PRAGMA user_version = " + std::to_string(current));
          exec(s.db, "COMMIT");
        } catch (...) {
          // Called directly and not through exec(), so that a failing rollback cannot replace the
          // exception being passed on.
          sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
          throw;
        }
        s.collections = std::move(infos);
      } catch (...) {
        s.closeDb();
        throw;
      }
    });
    co_await opening;
  } catch (...) {
    // The thread is joined before the directory is given back, so a new open() cannot overlap with
    // the rest of this one.
    worker->stop();
    std::lock_guard lock(registryMutex());
    openDirectories().erase(canonical);
    throw;
  }
  // Set last: the destructor gives up the directory only if this is true, so after a failed open
  // it cannot erase an entry that another instance has since made.
  db->open_ = true;
  co_return db;
}

// The close is queued behind pending jobs and stop() waits for them all, so this may block the
// caller. After close() the worker refuses the job and nothing is left to do.
Database::~Database() {
  if (worker_) {
    if (core_) worker_->post([core = core_] { core->state->closeDb(); });
    static_cast<detail::ThreadWorker*>(worker_.get())->stop();
  }
  if (open_) {
    std::lock_guard lock(registryMutex());
    openDirectories().erase(directory_);
  }
}

QCoro::Task<void> Database::close() {
  if (!open_) co_return;
  // Cleared before the first suspension, so that new calls fail and a second close() returns at
  // once while this one still waits.
  open_ = false;
  // The watches are moved out before they are destroyed, so a removeWatch() called during their
  // destruction works on an empty map and not on the one being cleared.
  auto watches = std::exchange(watches_, {});
  watches.clear();
  // Keeps the object alive across the co_await, even if the caller drops its last reference
  // meanwhile.
  auto self = shared_from_this();
  detail::OnDbThread<void> closing(worker_, [core = core_] { core->state->closeDb(); });
  co_await closing;
  static_cast<detail::ThreadWorker*>(worker_.get())->stop();
  std::lock_guard lock(registryMutex());
  openDirectories().erase(directory_);
}

QCoro::Task<void> Database::releaseMemory() {
  // Has to run on the database thread, both for the connection and because trimThreadHeap() works
  // on the arena of the thread that calls it.
  return runOnDb<void>([core = core_] {
    sqlite3* db = core->state->db;
    if (!db) return;
    sqlite3_db_release_memory(db);
    // Unmapping drops the mapped pages from the process; the next read maps the file afresh.
    exec(db, "PRAGMA mmap_size=0");
    exec(db, "PRAGMA mmap_size=" + std::to_string(kMapSize));
    trimThreadHeap();
  });
}

QString Database::filePath() const { return directory_ + QLatin1Char('/') + name_ + QStringLiteral(".sqlite"); }

void Database::requireOpen() const {
  if (!open_) throw DbError("Database is closed.");
}

// Only the collection of the query matters: a commit that touches it fires the watch, whether or
// not the filters match a changed row. The cancel handler holds a weak pointer, so a stream may
// outlive the database.
engine::Stream<Change> Database::watchLazy(const QueryParams& spec, bool fireImmediately) {
  requireOpen();
  engine::StreamController<Change> controller;
  const std::uint64_t id = addWatch(Watch{spec.collection, [controller]() mutable {
                                            if (!controller.isCancelled()) controller.add(Change{});
                                          }});
  std::weak_ptr<Database> weak = weak_from_this();
  controller.setOnCancel([weak, id] {
    if (auto self = weak.lock()) self->removeWatch(id);
  });
  if (fireImmediately) controller.add(Change{});
  return controller.stream();
}

// Runs on the UI loop and may arrive after close(), hence the check. The callbacks are copied out
// first, because a listener may add or remove watches, which would break the iteration or destroy
// the function being run.
void Database::notifyCommitted(const std::set<QString>& collections) {
  if (!open_) return;
  std::vector<std::function<void()>> toFire;
  for (const auto& [id, w] : watches_)
    if (collections.count(w.collection)) toFire.push_back(w.fire);
  for (auto& fire : toFire) fire();
}

std::uint64_t Database::addWatch(Watch w) {
  // Numbers are not reused, so a late cancel cannot remove a newer watch.
  const std::uint64_t id = ++nextWatch_;
  watches_.emplace(id, std::move(w));
  return id;
}

void Database::removeWatch(std::uint64_t id) { watches_.erase(id); }

}  // namespace objectdb
