// The object database layer against a small collection of its own.
#include <objectdb/database.h>
#include <objectdb/embedded.h>

#include <test_loop.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace objectdb;
using testing_support::runTask;
using testing_support::waitUntil;

// The defaulted comparison includes the id, so a check that a stored record equals the one in
// memory also checks that the id was written back. Optional members keep "absent" apart from
// "empty".
struct Item {
  Id isarId = kNewId;
  std::optional<QString> key;  // unique, replacing
  std::optional<QString> tag;  // unique, refusing
  std::int64_t score = 0;      // value index
  std::optional<QByteArray> blob;
  bool operator==(const Item&) const = default;
};

namespace {
// The position of a property here is its number everywhere else: key is 0, score 1, tag 2 and
// zblob 3, in rows, sorts, filters and projections. Without the blob the schema has the same first
// three positions, which lets a test write a file first and add the fourth property later.
CollectionSchema itemSchema(bool withBlob = true) {
  CollectionSchema s{QStringLiteral("Item"),
                     {{QStringLiteral("key"), PropertyType::String, IndexKind::UniqueReplace},
                      {QStringLiteral("score"), PropertyType::Long, IndexKind::Value},
                      {QStringLiteral("tag"), PropertyType::String, IndexKind::UniqueRefuse}}};
  if (withBlob) s.properties.push_back({QStringLiteral("zblob"), PropertyType::Bytes});
  return s;
}
// Any value that is not a string, the absent one included, becomes nullopt. The query test also
// passes this function as the converter of a projected column.
std::optional<QString> str(const Value& v) {
  if (auto* s = std::get_if<QString>(&v)) return *s;
  return std::nullopt;
}
}  // namespace

// Tells the database layer how to store an Item. The specialization must be declared before
// anything instantiates Collection<Item>, and the order in serialize, deserialize and the schema
// must stay the same, because values are matched by position. The id travels beside the row and
// not in it.
template <>
struct objectdb::Adapter<Item> {
  static const CollectionSchema& schema() {
    static const CollectionSchema s = itemSchema();
    return s;
  }
  static Id id(const Item& i) { return i.isarId; }
  static void setId(Item& i, Id id) { i.isarId = id; }
  static Row serialize(const Item& i) {
    return {i.key ? Value(*i.key) : Value(), i.score, i.tag ? Value(*i.tag) : Value(),
            i.blob ? Value(*i.blob) : Value()};
  }
  static Item deserialize(Id id, const Row& row) {
    Item i;
    i.isarId = id;
    i.key = str(slot(row, 0));
    // A slot of another type leaves the member at its default, so an absent score reads as 0 and
    // an absent blob as nullopt.
    if (auto* n = std::get_if<std::int64_t>(&slot(row, 1))) i.score = *n;
    i.tag = str(slot(row, 2));
    if (auto* b = std::get_if<QByteArray>(&slot(row, 3))) i.blob = *b;
    return i;
  }
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = runTask(Database::open(dir.path(), {itemSchema()}));
    items = std::make_unique<Collection<Item>>(db->collection<Item>());
  }
  void TearDown() override {
    // db is still null when SetUp stopped at its first assertion or the open threw.
    if (db) runTask(db->close());
  }
  Item make(std::optional<QString> key, std::int64_t score, std::optional<QString> tag = {}) {
    Item i;
    i.key = std::move(key);
    i.score = score;
    i.tag = std::move(tag);
    return i;
  }
  // Members are destroyed in reverse order, so the collection and the database go before the
  // directory that holds their file.
  QTemporaryDir dir;
  std::shared_ptr<Database> db;
  std::unique_ptr<Collection<Item>> items;
};

TEST_F(DatabaseTest, StoresAssignIdsWriteThemBackAndReplaceById) {
  Item a = make("a", 1), b = make("b", 2);
  const Id ida = runTask(items->put(a));
  runTask(items->put(b));
  EXPECT_EQ(a.isarId, ida);
  EXPECT_NE(a.isarId, kNewId);
  EXPECT_GT(b.isarId, a.isarId);

  // The item now carries its assigned id, so this put replaces the record instead of adding one
  // and the count stays at 2.
  a.score = 10;
  a.blob = QByteArray();  // an empty byte list is a value, not an absent one
  runTask(items->put(a));
  EXPECT_EQ(runTask(items->count()), 2);
  EXPECT_EQ(runTask(items->get(a.isarId)), a);
  EXPECT_EQ(runTask(items->get(12345)), std::nullopt);

  Item fixed = make("f", 3);
  // Zero is an ordinary id and not a request for a new one: it is kept as given, and the record
  // comes first in id order.
  fixed.isarId = 0;
  runTask(items->put(fixed));
  EXPECT_EQ(fixed.isarId, 0);
  EXPECT_EQ(runTask(items->getAll()).front().isarId, 0);

  EXPECT_TRUE(runTask(items->remove(b.isarId)));
  EXPECT_FALSE(runTask(items->remove(b.isarId)));
  EXPECT_EQ(runTask(items->count()), 2);
}

TEST_F(DatabaseTest, ReplacingIndexRemovesTheHolderRefusingIndexFailsTheTransaction) {
  Item first = make("same", 1, "t1");
  runTask(items->put(first));
  Item second = make("same", 2, "t2");
  runTask(items->put(second));
  auto all = runTask(items->getAll());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], second);

  // A refused store rolls back everything its transaction did before it.
  EXPECT_THROW(runTask(db->writeTxn([](WriteTxn& txn) {
                 Item fresh;
                 fresh.key = "other";
                 txn.put(fresh);
                 // Without a key, this item can clash only through the tag "t2", held by the
                 // second record. The store of "other" before it has succeeded inside the
                 // transaction, so finding the old list afterwards proves the rollback.
                 Item clash;
                 clash.tag = "t2";
                 txn.put(clash);
               })),
               UniqueViolation);
  EXPECT_EQ(runTask(items->getAll()), all);

  // Absent values never clash.
  Item n1 = make(std::nullopt, 5), n2 = make(std::nullopt, 6);
  runTask(items->put(n1));
  runTask(items->put(n2));
  EXPECT_EQ(runTask(items->count()), 3);
}

TEST_F(DatabaseTest, QueriesFilterSortLimitAndProjectInOrder) {
  // Ids rise in batch order, and two items share score 2. Sorted descending by score and then by
  // id, the result is a (3), the item without a key (2), c (2), b (1).
  std::vector<Item> batch{make("a", 3), make("b", 1), make("c", 2), make(std::nullopt, 2)};
  runTask(items->putAll(batch));
  for (const Item& i : batch) EXPECT_NE(i.isarId, kNewId);

  const auto byScore = items->where().sortBy(1, Order::Descending);
  const auto sorted = runTask(byScore.findAll());
  std::vector<std::int64_t> scores;
  for (const auto& i : sorted) scores.push_back(i.score);
  EXPECT_EQ(scores, (std::vector<std::int64_t>{3, 2, 2, 1}));
  // Ties follow the id in the same direction, so an index can serve the whole order.
  EXPECT_EQ(sorted[1].key, std::nullopt);
  EXPECT_EQ(sorted[2].key, "c");

  // The result is laid out by column and not by record: columns[0] holds the ids and columns[1]
  // the keys, both in the query's order, so index i in each belongs to sorted[i].
  const auto columns = runTask(byScore.findProperties({kIdProperty, 0}));
  ASSERT_EQ(columns.size(), 2u);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(std::get<std::int64_t>(columns[0][i]), sorted[i].isarId);
    EXPECT_EQ(str(columns[1][i]), sorted[i].key);
  }
  // The limit applies to the count as well, 2 of 4 records. It yields a new query and leaves
  // byScore alone, which still returns all four keys further down.
  EXPECT_EQ(runTask(byScore.limit(2).count()), 2);
  EXPECT_EQ(runTask(items->where().filterEqual(0, QStringLiteral("b")).findFirst())->score, 1);
  EXPECT_EQ(runTask(items->where().filterEqual(0, QStringLiteral("B")).findFirst()), std::nullopt);
  EXPECT_EQ(runTask(items->where().filterNull(0).count()), 1);
  const auto keys = runTask(byScore.property<std::optional<QString>>(0, &str).findAll());
  EXPECT_EQ(keys, (std::vector<std::optional<QString>>{"a", std::nullopt, "c", "b"}));

  try {
    runTask(items->where().findProperties({7}));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Unknown property with id 7");
  }
}

TEST_F(DatabaseTest, WorkRunsOnOneDatabaseThread) {
  // Each transaction returns the thread it ran on, so the test can check that reads and writes
  // share one thread and that it is not the caller's.
  QThread* ui = QThread::currentThread();
  auto first = runTask(db->readTxn([](Txn&) { return QThread::currentThread(); }));
  auto second = runTask(db->writeTxn([](WriteTxn&) { return QThread::currentThread(); }));
  EXPECT_NE(first, ui);
  EXPECT_EQ(first, second);
}

// Both watches ask for a first call on subscribing, so each counter starts at 1 and then rises by
// one for each commit that changed something: 2 after the first store, still 2 after a rollback
// and an empty removal, 3 after two stores in one transaction.
TEST_F(DatabaseTest, WatchesFireOnceAtOnceThenOncePerCommitAndNeverForRollbacks) {
  int lazy = 0;
  std::vector<std::size_t> sizes;
  auto lazySub = items->watchLazy(true).listen([&](Change) { ++lazy; });
  auto dataSub = items->where().sortBy(1, Order::Ascending).watch(true).listen([&](std::vector<Item> all) {
    sizes.push_back(all.size());
  });
  ASSERT_TRUE(waitUntil([&] { return lazy == 1 && sizes.size() == 1; }));
  EXPECT_EQ(sizes[0], 0u);

  Item a = make("a", 1);
  runTask(items->put(a));
  ASSERT_TRUE(waitUntil([&] { return lazy == 2 && sizes.size() == 2; }));
  EXPECT_EQ(sizes[1], 1u);

  EXPECT_THROW(runTask(db->writeTxn([](WriteTxn& txn) {
                 Item b;
                 b.key = "b";
                 txn.put(b);
                 throw std::runtime_error("abandon");
               })),
               std::runtime_error);
  // A transaction that changes nothing is no change either.
  runTask(db->writeTxn([](WriteTxn& txn) { txn.remove<Item>(999); }));
  // Nothing can be waited for when no call is expected, so the loop runs for a while to let a
  // wrong notification arrive before the counts are checked.
  testing_support::spin(100);
  EXPECT_EQ(lazy, 2);
  EXPECT_EQ(sizes.size(), 2u);

  // Several stores in one transaction are one change.
  runTask(db->writeTxn([this](WriteTxn& txn) {
    Item c = make("c", 2), d = make("d", 3);
    txn.put(c);
    txn.put(d);
  }));
  ASSERT_TRUE(waitUntil([&] { return lazy == 3 && sizes.size() == 3; }));
  EXPECT_EQ(sizes[2], 3u);

  lazySub.cancel();
  runTask(items->clear());
  // The watch that is still active marks the moment when the change has been delivered; only then
  // does an unchanged lazy count show that cancelling worked.
  ASSERT_TRUE(waitUntil([&] { return sizes.size() == 4; }));
  EXPECT_EQ(sizes[3], 0u);
  EXPECT_EQ(lazy, 3);
}

// Kilobytes of the file resident through this process's mappings of it.
double mappedKb(const QString& file) {
  // In smaps a mapping starts with a line such as "start-end perms ... path", followed by lines
  // such as "Rss: 100 kB". A first word with a dash and no final colon marks the start line, and
  // Rss is added up while the current path ends with the file's name, so "-wal" and "-shm" files
  // beside it are not counted. Returns -1 when smaps can't be read.
  QFile maps(QStringLiteral("/proc/self/smaps"));
  if (!maps.open(QIODevice::ReadOnly)) return -1;
  double kb = 0;
  bool inFile = false;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QByteArray first = line.left(line.indexOf(' '));
    if (first.contains('-') && !first.endsWith(':'))
      inFile = line.endsWith(file.toUtf8());
    else if (inFile && line.startsWith("Rss:"))
      kb += line.mid(4).trimmed().split(' ').value(0).toDouble();
  }
  return kb;
}

TEST_F(DatabaseTest, ReleasingMemoryDropsCachedAndMappedPagesAndReadsGoOn) {
  std::vector<Id> ids;
  for (int i = 0; i < 40; ++i) {
    Item item = make(QStringLiteral("k%1").arg(i), i);
    // Forty blobs of 256 KiB make 10 MiB, well above the 4096 kB asked for below. The letter
    // depends on the index, so a page read back from the wrong record would show: record 7 is
    // filled with 'h'.
    item.blob = QByteArray(256 * 1024, char('a' + i % 26));
    ids.push_back(runTask(items->put(item)));
  }
  for (Id id : ids) ASSERT_TRUE(runTask(items->get(id)));
  auto cacheKb = [&] { return runTask(db->readTxn([](Txn& txn) { return double(txn.cacheUsedBytes()) / 1024.0; })); };
  const QString file = db->filePath();
  ASSERT_GT(cacheKb() + mappedKb(file), 4096) << "the large records left nothing cached or mapped";

  runTask(db->releaseMemory());
  // The limit is the size of a single blob, so not even one of the records may still be cached,
  // while the file must have no resident mapped page at all.
  EXPECT_LT(cacheKb(), 256);
  EXPECT_EQ(mappedKb(file), 0);
  EXPECT_EQ(runTask(items->get(ids[7]))->blob, QByteArray(256 * 1024, char('a' + 7)));
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// Resident kilobytes of the process that are no mapped file: the heap among them.
double anonymousKb() {
  // Looks for a line such as "Anonymous: 5120 kB" and skips the ten characters of its label.
  // Returns -1 when the file can't be read or has no such line.
  QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
  if (!rollup.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : rollup.readAll().split('\n'))
    if (line.startsWith("Anonymous:")) return line.mid(10).trimmed().split(' ').value(0).toDouble();
  return -1;
}

// glibc's own allocator only: the sanitizer's has arenas of its own.
TEST_F(DatabaseTest, ReleasingMemoryGivesBackTheHeapTheDatabaseThreadFreed) {
  // Nothing cached, so that no page the connection frees happens to trim the heap.
  runTask(db->releaseMemory());
  // What a large save leaves on the database thread: a block freed that raises glibc's own trim
  // threshold past 40 MB, then 38 MB of screenshot-sized blocks freed into the top of its arena.
  runTask(db->readTxn([](Txn&) {
    // The volatile pointer keeps the compiler from removing a block that is written and freed but
    // never read. Freeing a 24 MiB block that had its own mapping makes glibc raise its mapping
    // threshold to that size and its trim threshold to twice that, 48 MiB, so the smaller blocks
    // below come from the heap and stay there once freed.
    static void* volatile big = nullptr;
    big = std::malloc(24 << 20);
    std::memset(big, 1, 24 << 20);
    std::free(big);
    std::vector<void*> blocks;
    blocks.reserve(128);
    for (int i = 0; i < 128; ++i) {
      blocks.push_back(std::malloc(300 * 1024));
      // Writing to a block makes its pages resident; untouched memory would not show up in the
      // figure taken afterwards.
      std::memset(blocks.back(), 2, 300 * 1024);
    }
    // Freed from the last to the first, so that each block joins the free space at the end of the
    // heap.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    return 0;
  }));
  const double held = anonymousKb();
  // The program fixes the threshold before it releases a finished session's memory.
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  runTask(db->releaseMemory());
  // The blocks came to 128 x 300 KiB, or 37.5 MiB; asking for a drop of 30 MiB leaves room for
  // other allocations in the process.
  EXPECT_LT(anonymousKb(), held - 30 * 1024) << "held " << held << " kB before";
}
#endif

TEST_F(DatabaseTest, OneInstancePerDirectoryAndNothingAfterClose) {
  EXPECT_THROW(runTask(Database::open(dir.path(), {itemSchema()})), DbError);
  Item a = make("a", 1);
  runTask(items->put(a));
  runTask(db->close());
  EXPECT_FALSE(db->isOpen());
  try {
    runTask(items->count());
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Database is closed.");
  }
  // The old collection still belongs to the closed database, so the record is read through a new
  // one. Storing the new instance in db also lets TearDown close it.
  db = runTask(Database::open(dir.path(), {itemSchema()}));
  EXPECT_EQ(runTask(db->collection<Item>().get(a.isarId)), a);
}

TEST(DatabaseFile, APragmaTakesOneWordOrNumberAndSwitchesTheConnection) {
  QTemporaryDir dir;
  auto db = runTask(Database::open(dir.path(), {itemSchema(false)}));
  // The refused pairs are a name with a second statement, a value with one, a quoted value and an
  // empty name. Each must throw before it changes anything, since the table is used again below.
  const std::pair<QString, QString> refused[] = {
      {QStringLiteral("user_version; DROP TABLE Item"), {}},
      {QStringLiteral("query_only"), QStringLiteral("0; DROP TABLE Item")},
      {QStringLiteral("query_only"), QStringLiteral("'1'")},
      {{}, {}},
  };
  for (const auto& [name, value] : refused)
    EXPECT_THROW(runTask(db->readTxn([&](Txn& txn) { return txn.pragma(name, value); })), DbError) << name.toStdString() << value.toStdString();
  // The switch belongs to the connection and outlasts its transaction, so the next write fails
  // although it is a separate one. It has to be turned off again before the store below can work.
  runTask(db->readTxn([](Txn& txn) { txn.pragma(QStringLiteral("query_only"), QStringLiteral("1")); }));
  EXPECT_THROW(runTask(db->writeTxn([](WriteTxn& txn) {
                 txn.putRow(QStringLiteral("Item"), 1, {QStringLiteral("a"), 1});
               })),
               DbError);
  runTask(db->readTxn([](Txn& txn) { txn.pragma(QStringLiteral("query_only"), QStringLiteral("0")); }));
  runTask(db->writeTxn([](WriteTxn& txn) { txn.putRow(QStringLiteral("Item"), 1, {QStringLiteral("a"), 1}); }));
  EXPECT_EQ(runTask(db->readTxn([](Txn& txn) { return txn.pragma(QStringLiteral("integrity_check")); })),
            QStringList{"ok"});
}

TEST(DatabaseFile, UsesWalKeepsAFormatVersionAndAddsNewPropertiesToOldRecords) {
  QTemporaryDir dir;
  {
    auto db = runTask(Database::open(dir.path(), {itemSchema(false)}));
    runTask(db->writeTxn([](WriteTxn& txn) { txn.putRow(QStringLiteral("Item"), 7, {QStringLiteral("old"), 1}); }));
    const auto pragmas = runTask(db->readTxn([](Txn& txn) {
      return std::pair(txn.pragma(QStringLiteral("journal_mode")), txn.pragma(QStringLiteral("user_version")));
    }));
    EXPECT_EQ(pragmas.first, QStringList{"wal"});
    EXPECT_EQ(pragmas.second, QStringList{"1"});
    // A directory allows one open instance, so this one must be closed before the file can be
    // opened with the larger schema.
    runTask(db->close());
  }
  auto db = runTask(Database::open(dir.path(), {itemSchema(true)}));
  const auto old = runTask(db->collection<Item>().get(7));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->key, "old");
  // The record was written before the blob property existed; it must read as absent, not as empty
  // bytes.
  EXPECT_EQ(old->blob, std::nullopt);
  const QString file = db->filePath();
  runTask(db->close());

  // A file from a newer format is refused rather than misread.
  sqlite3* raw = nullptr;
  // The file is changed through SQLite directly, after the database has been closed, to give it a
  // format version the layer itself does not write.
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
  sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  EXPECT_THROW(runTask(Database::open(dir.path(), {itemSchema(true)})), DbError);
  // ...and the refused open frees the directory.
  raw = nullptr;
  sqlite3_open(file.toUtf8().constData(), &raw);
  sqlite3_exec(raw, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  // The inner runTask yields the database and the outer one closes it; the temporary pointer lives
  // until the whole expression ends, so the instance outlasts its own close.
  EXPECT_NO_THROW(runTask(runTask(Database::open(dir.path(), {itemSchema(true)}))->close()));
}

TEST(Embedded, KeepsAbsentElementsAbsentAndRejectsMalformedBytes) {
  // Three kinds of element must stay distinct: a list with one string, an absent element and an
  // empty list. Reading past the end of the empty list gives nullopt and not an error.
  const QCborArray list{QCborArray{QStringLiteral("x")}, QCborValue(QCborValue::Null), QCborArray{}};
  const QCborValue back = embedded::decode(embedded::encode(list));
  ASSERT_TRUE(back.isArray());
  EXPECT_EQ(back.toArray().size(), 3);
  EXPECT_TRUE(back.toArray().at(1).isNull());
  EXPECT_EQ(embedded::stringAt(back.toArray().at(0).toArray(), 0), "x");
  EXPECT_EQ(embedded::stringAt(back.toArray().at(2).toArray(), 0), std::nullopt);

  EXPECT_TRUE(embedded::decode(QByteArray("\x9f\x01", 2)).isUndefined());
  EXPECT_TRUE(embedded::decode(Value{}).isUndefined());

  // Compared exactly, so the bytes must keep full double precision; 1e300 would not fit in a
  // float.
  const std::vector<double> doubles{0.5, -1.25, 1e300};
  EXPECT_EQ(embedded::decodeDoubles(embedded::encodeDoubles(doubles)), doubles);
  EXPECT_EQ(embedded::decodeDoubles(QByteArray("abc")), std::nullopt);
}
