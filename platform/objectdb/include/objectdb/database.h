// One object database instance: typed collections over SQLite in one directory. Every statement
// runs on the instance's own database thread; the UI loop awaits the results as QCoro tasks, and
// change watches fire on the UI loop after each commit. Not thread-safe on the calling side: use an
// instance from the thread that opened it (the UI loop).
#pragma once

#include "objectdb/schema.h"

#include <engine/stream.h>
#include <engine/task.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace objectdb {

// The notice of a lazy watch: something in the watched collection changed.
struct Change {};

enum class Order { Ascending, Descending };

struct Filter {
  enum class Op { Equal, IsNull };
  int property;
  Op op;
  Value value;
};

struct QueryParams {
  QString collection;
  std::vector<Filter> filters;  // all must hold
  std::optional<int> sortProperty;
  Order order = Order::Ascending;
  std::optional<int> limit;
};

namespace detail {
class Core;
class Worker;
}  // namespace detail

// Reads inside a transaction, on the database thread (the functions given to readTxn/writeTxn).
class Txn {
 public:
  std::optional<Row> getRow(const QString& collection, Id id);
  std::vector<std::pair<Id, Row>> findRows(const QueryParams& spec);
  // The values of the given properties of every match, one column per property, in query order.
  std::vector<std::vector<Value>> findColumns(const QueryParams& spec, const std::vector<int>& properties);
  std::int64_t count(const QueryParams& spec);
  // `PRAGMA name` or `PRAGMA name = value`: its first column, one text per row. For checks
  // (integrity_check) and switches (query_only); name and value are single words or numbers,
  // since a pragma takes no bound parameter.
  QStringList pragma(const QString& name, const QString& value = {});
  // Bytes of page cache the connection holds now.
  std::int64_t cacheUsedBytes();

  template <typename T>
  std::optional<T> get(Id id) {
    auto row = getRow(Adapter<T>::schema().name, id);
    if (!row) return std::nullopt;
    return Adapter<T>::deserialize(id, *row);
  }
  template <typename T>
  std::vector<T> find(const QueryParams& spec) {
    std::vector<T> out;
    auto rows = findRows(spec);
    out.reserve(rows.size());
    for (auto& [id, row] : rows) out.push_back(Adapter<T>::deserialize(id, row));
    return out;
  }
  template <typename T>
  std::vector<T> getAll() {
    return find<T>(QueryParams{Adapter<T>::schema().name, {}, {}, Order::Ascending, {}});
  }

 protected:
  explicit Txn(detail::Core* core) : core_(core) {}
  detail::Core* core_;
  friend class detail::Core;
};

class WriteTxn : public Txn {
 public:
  // Stores the row under id (kNewId: the next free id) and returns the id used. Replacing unique
  // indexes first remove the record holding the value; refusing ones throw UniqueViolation.
  Id putRow(const QString& collection, Id id, const Row& row);
  bool removeRow(const QString& collection, Id id);
  std::int64_t clear(const QString& collection);

  template <typename T>
  Id put(T& record) {
    const Id id = putRow(Adapter<T>::schema().name, Adapter<T>::id(record), Adapter<T>::serialize(record));
    Adapter<T>::setId(record, id);
    return id;
  }
  template <typename T>
  bool remove(Id id) {
    return removeRow(Adapter<T>::schema().name, id);
  }

 private:
  using Txn::Txn;
  friend class detail::Core;
};

namespace detail {

// Resumes a coroutine on the UI loop.
void resumeOnUi(std::coroutine_handle<> h);

class Worker {
 public:
  // False once the worker has stopped taking jobs.
  virtual bool post(std::function<void()> job) = 0;
  virtual ~Worker() = default;
};

// Awaits work done on the database thread; the caller resumes on the UI loop.
template <typename R>
class OnDbThread {
 public:
  OnDbThread(std::shared_ptr<Worker> worker, std::function<R()> work)
      : worker_(std::move(worker)), work_(std::move(work)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    const bool posted = worker_->post([this, h] {
      try {
        if constexpr (std::is_void_v<R>)
          work_();
        else
          result_.emplace(work_());
      } catch (...) {
        error_ = std::current_exception();
      }
      resumeOnUi(h);
    });
    if (!posted) error_ = std::make_exception_ptr(DbError("Database is closed."));
    return posted;
  }
  R await_resume() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<R>) return std::move(*result_);
  }

 private:
  using Slot = std::conditional_t<std::is_void_v<R>, bool, R>;
  std::shared_ptr<Worker> worker_;
  std::function<R()> work_;
  std::optional<Slot> result_;
  std::exception_ptr error_;
};

}  // namespace detail

template <typename T>
class Collection;

class Database : public std::enable_shared_from_this<Database> {
 public:
  // Opens (creating when missing) the instance `name` in `directory` with these collections.
  // Brings the file to the current format in one transaction per step, and adds missing tables,
  // columns and indexes. One instance per directory in the process: a second open of the same
  // directory fails.
  static QCoro::Task<std::shared_ptr<Database>> open(QString directory, std::vector<CollectionSchema> schemas,
                                                     QString name = QStringLiteral("default"));
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Finishes queued work, closes the file and frees the directory; later calls fail with DbError.
  QCoro::Task<void> close();
  bool isOpen() const { return open_; }
  const QString& directory() const { return directory_; }
  QString filePath() const;

  // fn(Txn&) runs on the database thread in one read transaction.
  template <typename F>
  auto readTxn(F fn) -> QCoro::Task<std::invoke_result_t<F&, Txn&>> {
    using R = std::invoke_result_t<F&, Txn&>;
    return runOnDb<R>([core = core_, fn = std::move(fn)]() mutable -> R { return readIn<R>(core.get(), fn); });
  }
  // fn(WriteTxn&) runs on the database thread in one write transaction. An escaping exception
  // rolls it back and reaches the awaiting caller; watches fire only after a commit.
  template <typename F>
  auto writeTxn(F fn) -> QCoro::Task<std::invoke_result_t<F&, WriteTxn&>> {
    using R = std::invoke_result_t<F&, WriteTxn&>;
    return runOnDb<R>([core = core_, fn = std::move(fn)]() mutable -> R { return writeIn<R>(core.get(), fn); });
  }

  // Gives back what the connection keeps between transactions: the pages it cached and the pages
  // of the file it mapped (mapped again at the next read). For after a burst of large writes.
  QCoro::Task<void> releaseMemory();

  template <typename T>
  Collection<T> collection() {
    return Collection<T>(shared_from_this());
  }

  // A notice after every commit that changed the query's collection (and one at once if asked).
  engine::Stream<Change> watchLazy(const QueryParams& spec, bool fireImmediately);
  // The query's records after every such commit (and once at once if asked).
  template <typename T>
  engine::Stream<std::vector<T>> watch(const QueryParams& spec, bool fireImmediately);

 private:
  Database() = default;
  struct Watch {
    QString collection;
    std::function<void()> fire;
  };
  template <typename R, typename W>
  static QCoro::Task<R> runOnDbOf(std::shared_ptr<Database> self, W work);
  template <typename R, typename W>
  QCoro::Task<R> runOnDb(W work) {
    return runOnDbOf<R>(shared_from_this(), std::move(work));
  }
  template <typename R, typename F>
  static R readIn(detail::Core* core, F& fn);
  template <typename R, typename F>
  static R writeIn(detail::Core* core, F& fn);
  // Called on the UI loop after a commit that touched these collections.
  void notifyCommitted(const std::set<QString>& collections);
  std::uint64_t addWatch(Watch w);
  void removeWatch(std::uint64_t id);
  void requireOpen() const;

  friend class detail::Core;
  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::Worker> worker_;
  QString directory_;
  QString name_;
  bool open_ = false;
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t nextWatch_ = 0;
};

namespace detail {

// The database-thread side of an instance (defined in the library).
class Core {
 public:
  void beginRead();
  void endRead();
  void beginWrite();
  // Commits and hands the touched collections to the UI loop's watches.
  void commitWrite();
  void rollbackWrite() noexcept;
  Txn makeTxn() { return Txn(this); }
  WriteTxn makeWriteTxn() { return WriteTxn(this); }

  // Implementation state lives behind this pointer.
  struct State;
  std::unique_ptr<State> state;
  std::weak_ptr<Database> owner;
  ~Core();
};

}  // namespace detail

template <typename R, typename W>
QCoro::Task<R> Database::runOnDbOf(std::shared_ptr<Database> self, W work) {
  self->requireOpen();
  if constexpr (std::is_void_v<R>) {
    detail::OnDbThread<void> onDb(self->worker_, std::function<void()>(std::move(work)));
    co_await onDb;
  } else {
    detail::OnDbThread<R> onDb(self->worker_, std::function<R()>(std::move(work)));
    co_return co_await onDb;
  }
}

template <typename R, typename F>
R Database::readIn(detail::Core* core, F& fn) {
  core->beginRead();
  struct End {
    detail::Core* c;
    ~End() { c->endRead(); }
  } end{core};
  Txn txn = core->makeTxn();
  return fn(txn);
}

template <typename R, typename F>
R Database::writeIn(detail::Core* core, F& fn) {
  core->beginWrite();
  WriteTxn txn = core->makeWriteTxn();
  try {
    if constexpr (std::is_void_v<R>) {
      fn(txn);
      core->commitWrite();
    } else {
      R result = fn(txn);
      core->commitWrite();
      return result;
    }
  } catch (...) {
    core->rollbackWrite();
    throw;
  }
}

template <typename T>
engine::Stream<std::vector<T>> Database::watch(const QueryParams& spec, bool fireImmediately) {
  requireOpen();
  engine::StreamController<std::vector<T>> controller;
  std::weak_ptr<Database> weak = weak_from_this();
  auto fire = [weak, spec, controller]() mutable {
    auto self = weak.lock();
    if (!self || !self->open_ || controller.isCancelled()) return;
    auto read = [](std::shared_ptr<Database> db, QueryParams s,
                   engine::StreamController<std::vector<T>> c) -> QCoro::Task<void> {
      try {
        auto task = db->readTxn([s](Txn& txn) { return txn.find<T>(s); });
        auto rows = co_await std::move(task);
        if (!c.isCancelled()) c.add(std::move(rows));
      } catch (...) {
        if (!c.isCancelled()) c.addError(std::current_exception());
      }
    };
    engine::spawn(read(self, spec, controller), "database watch");
  };
  const std::uint64_t id = addWatch(Watch{spec.collection, fire});
  controller.setOnCancel([weak, id] {
    if (auto self = weak.lock()) self->removeWatch(id);
  });
  if (fireImmediately) fire();
  return controller.stream();
}

// Typed access to one collection of an open instance.
template <typename T>
class Query;

template <typename R>
class PropertyQuery {
 public:
  using Decode = R (*)(const Value&);
  PropertyQuery(std::shared_ptr<Database> db, QueryParams spec, int property, Decode decode)
      : db_(std::move(db)), spec_(std::move(spec)), property_(property), decode_(decode) {}

  // The property of every match, in query order.
  QCoro::Task<std::vector<R>> findAll() const { return findAllOf(db_, spec_, property_, decode_); }
  QCoro::Task<std::optional<R>> findFirst() const {
    QueryParams s = spec_;
    s.limit = 1;
    return firstOf(db_, std::move(s), property_, decode_);
  }

 private:
  static QCoro::Task<std::vector<R>> findAllOf(std::shared_ptr<Database> db, QueryParams spec, int property,
                                               Decode decode) {
    auto task = db->readTxn([spec, property](Txn& txn) { return txn.findColumns(spec, {property}); });
    auto columns = co_await std::move(task);
    std::vector<R> out;
    out.reserve(columns[0].size());
    for (const Value& v : columns[0]) out.push_back(decode(v));
    co_return out;
  }
  static QCoro::Task<std::optional<R>> firstOf(std::shared_ptr<Database> db, QueryParams spec, int property,
                                               Decode decode) {
    auto task = findAllOf(std::move(db), std::move(spec), property, decode);
    auto all = co_await std::move(task);
    if (all.empty()) co_return std::nullopt;
    co_return std::move(all.front());
  }
  std::shared_ptr<Database> db_;
  QueryParams spec_;
  int property_;
  Decode decode_;
};

template <typename T>
class Query {
 public:
  Query(std::shared_ptr<Database> db, QueryParams spec) : db_(std::move(db)), spec_(std::move(spec)) {}

  Query filterEqual(int property, Value value) const {
    Query q = *this;
    q.spec_.filters.push_back({property, Filter::Op::Equal, std::move(value)});
    return q;
  }
  Query filterNull(int property) const {
    Query q = *this;
    q.spec_.filters.push_back({property, Filter::Op::IsNull, {}});
    return q;
  }
  Query sortBy(int property, Order order) const {
    Query q = *this;
    q.spec_.sortProperty = property;
    q.spec_.order = order;
    return q;
  }
  Query limit(int n) const {
    Query q = *this;
    q.spec_.limit = n;
    return q;
  }

  QCoro::Task<std::vector<T>> findAll() const { return findAllOf(db_, spec_); }
  QCoro::Task<std::optional<T>> findFirst() const { return findFirstOf(db_, spec_); }
  QCoro::Task<std::int64_t> count() const {
    return db_->readTxn([spec = spec_](Txn& txn) { return txn.count(spec); });
  }
  // Several properties of every match in one read transaction, one column per property.
  QCoro::Task<std::vector<std::vector<Value>>> findProperties(std::vector<int> properties) const {
    return db_->readTxn([spec = spec_, properties](Txn& txn) { return txn.findColumns(spec, properties); });
  }
  template <typename R>
  PropertyQuery<R> property(int property, R (*decode)(const Value&)) const {
    return PropertyQuery<R>(db_, spec_, property, decode);
  }
  engine::Stream<Change> watchLazy(bool fireImmediately = false) const {
    return db_->watchLazy(spec_, fireImmediately);
  }
  engine::Stream<std::vector<T>> watch(bool fireImmediately = false) const {
    return db_->watch<T>(spec_, fireImmediately);
  }
  const QueryParams& spec() const { return spec_; }
  const std::shared_ptr<Database>& database() const { return db_; }

 private:
  static QCoro::Task<std::vector<T>> findAllOf(std::shared_ptr<Database> db, QueryParams spec) {
    auto task = db->readTxn([spec](Txn& txn) { return txn.find<T>(spec); });
    co_return co_await std::move(task);
  }
  static QCoro::Task<std::optional<T>> findFirstOf(std::shared_ptr<Database> db, QueryParams spec) {
    spec.limit = 1;
    auto task = findAllOf(std::move(db), std::move(spec));
    auto all = co_await std::move(task);
    if (all.empty()) co_return std::nullopt;
    co_return std::move(all.front());
  }
  std::shared_ptr<Database> db_;
  QueryParams spec_;
};

template <typename T>
class Collection {
 public:
  explicit Collection(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  static const QString& name() { return Adapter<T>::schema().name; }

  QCoro::Task<std::optional<T>> get(Id id) const {
    return db_->readTxn([id](Txn& txn) { return txn.get<T>(id); });
  }
  // Every record in id order.
  QCoro::Task<std::vector<T>> getAll() const {
    return db_->readTxn([](Txn& txn) { return txn.getAll<T>(); });
  }
  // Stores the record in its own write transaction and writes the id used back into it. The
  // record is copied first (cheap: Qt data is shared), so the encoding happens on the database
  // thread; it must stay alive until the task completes.
  QCoro::Task<Id> put(T& record) const { return putOf(db_, &record); }
  QCoro::Task<void> putAll(std::vector<T>& records) const { return putAllOf(db_, &records); }
  QCoro::Task<bool> remove(Id id) const {
    return db_->writeTxn([id](WriteTxn& txn) { return txn.remove<T>(id); });
  }
  QCoro::Task<std::int64_t> clear() const {
    return db_->writeTxn([](WriteTxn& txn) { return txn.clear(name()); });
  }
  QCoro::Task<std::int64_t> count() const { return where().count(); }

  Query<T> where() const { return Query<T>(db_, QueryParams{name(), {}, {}, Order::Ascending, {}}); }
  engine::Stream<Change> watchLazy(bool fireImmediately = false) const { return where().watchLazy(fireImmediately); }
  engine::Stream<std::vector<T>> watch(bool fireImmediately = false) const { return where().watch(fireImmediately); }
  const std::shared_ptr<Database>& database() const { return db_; }

 private:
  static QCoro::Task<Id> putOf(std::shared_ptr<Database> db, T* record) {
    auto task = db->writeTxn([copy = *record](WriteTxn& txn) mutable { return txn.put<T>(copy); });
    const Id id = co_await std::move(task);
    Adapter<T>::setId(*record, id);
    co_return id;
  }
  static QCoro::Task<void> putAllOf(std::shared_ptr<Database> db, std::vector<T>* records) {
    auto task = db->writeTxn([copy = *records](WriteTxn& txn) mutable {
      std::vector<Id> out;
      for (T& r : copy) out.push_back(txn.put<T>(r));
      return out;
    });
    auto ids = co_await std::move(task);
    for (std::size_t i = 0; i < ids.size() && i < records->size(); ++i) Adapter<T>::setId((*records)[i], ids[i]);
  }
  std::shared_ptr<Database> db_;
};

}  // namespace objectdb
