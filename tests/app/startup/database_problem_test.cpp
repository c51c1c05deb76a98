// A guest database that cannot be opened at start-up: the problem page says what happened, "Try
// again" opens it again, and moving it aside keeps the damaged folder and starts an empty store.
#include "test_loop.h"

#include "app_dirs.h"
#include "components/startup/database_problem_page.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "object_store.h"
#include "startup.h"

#include "engine/task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does, so a caller
// comparing contents cannot tell the two apart.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper alone: a failed open marks the test as failed, but the
// caller runs on. The bytes are flushed when `f` goes out of scope, so a read after the call sees
// them.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Taking `db` by value keeps a handle in the coroutine frame across the suspension. The exception
// does not leave the call itself; it is held in the task and comes out where the task is awaited.
QCoro::Task<std::optional<AppSettings>> readSettingsFailing(ObjectDatabase db, bool fail) {
  if (fail) throw std::runtime_error("database disk image is malformed");
  auto reading = appSettings(db).get(0);
  co_return co_await std::move(reading);
}

class DatabaseProblemStartup : public ::testing::Test {
 protected:
  // The directory overrides come first, because the store opened below must land under the
  // temporary root. The reset before it drops a store that an earlier test may have left open.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    appData = root.path() + "/support";
    setAppDirsOverrides({appData, root.path() + "/Documents", {}});
    runTask(resetObjectStoreForTesting());
    host.resize(1240, 820);
    // A real guest database with one settings record, then closed.
    ObjectDatabase db = runTask(openObjectStoreForUser(std::nullopt));
    AppSettings s;
    runTask(appSettings(db).put(s));
    runTask(resetObjectStoreForTesting());
    guestDir = appData + "/users/guest";
    dbFile = guestDir + "/default.sqlite";
    ASSERT_TRUE(QFile::exists(dbFile));
  }
  void TearDown() override {
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }

  // Opening the guest database and reading its settings are the real operations; the other steps
  // do nothing or just record that they ran. A test can replace a step in the returned value
  // before handing it to runStartup. Several lambdas capture the fixture, so the start-up must not
  // outlive it.
  StartupSteps steps() {
    StartupSteps s;
    auto nothing = []() -> QCoro::Task<void> { co_return; };
    s.initCore = nothing;
    s.initCloud = nothing;
    s.initWindowManager = []() -> QCoro::Task<window_manager::WindowManager*> { co_return nullptr; };
    s.unregisterHotKeys = nothing;
    s.openGuestDatabase = [] { return openObjectStoreForUser(std::nullopt); };
    s.readSettings = [](ObjectDatabase db) { return appSettings(db).get(0); };
    s.setTaskbarHidden = [](bool) {};
    s.enableCaptureProtection = [] {};
    s.createAuthState = [] {};
    s.startRootView = [this] { rootStarted = true; };
    s.resolveDatabaseProblem = [this](DatabaseProblem p) {
      // Recorded before the page is asked for, because the next line moves `p` away. A visible
      // page therefore implies that `problems` has an entry.
      problems.push_back(p);
      return askAboutDatabaseProblem(&host, std::move(p));
    };
    s.noticeMovedAside = [this](QString path) { movedTo = path; };
    return s;
  }

  // The page shown now (one that was answered is hidden at once and deleted later).
  DatabaseProblemPage* page() {
    // `host` is never shown, so isVisible() would be false for its children. isHidden() still
    // tells an answered page from the current one.
    for (DatabaseProblemPage* p : host.findChildren<DatabaseProblemPage*>())
      if (!p->isHidden()) return p;
    return nullptr;
  }
  void press(PremiumButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

  QTemporaryDir root;
  QString appData, guestDir, dbFile;
  QWidget host;
  std::vector<DatabaseProblem> problems;
  bool rootStarted = false;
  QString movedTo;
};

}  // namespace

TEST_F(DatabaseProblemStartup, EachDamageIsNamedAndMovingItAsideKeepsTheFileAndStartsEmpty) {
  struct Case {
    const char* name;
    std::function<void(const QString& file)> damage;
    DatabaseProblem::Kind kind;
    const char* says;
  };
  // The rows differ in how far the file still looks like SQLite. The garbage has no valid header;
  // the first 1500 bytes keep the 100-byte header but lose what follows; the last row leaves the
  // data whole and raises only the stored schema number to 999, which must be reported as newer
  // and not as damaged.
  const std::vector<Case> cases = {
      {"garbage", [](const QString& f) { writeAll(f, QByteArray(8192, 'x')); }, DatabaseProblem::Kind::damaged,
       "is damaged"},
      {"truncated", [](const QString& f) { writeAll(f, readAll(f).left(1500)); }, DatabaseProblem::Kind::damaged,
       "is damaged"},
      {"newer version",
       [](const QString& f) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(QFile::encodeName(f).constData(), &db), SQLITE_OK);
         sqlite3_exec(db, "PRAGMA user_version = 999", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       DatabaseProblem::Kind::newer, "newer version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    problems.clear();
    rootStarted = false;
    movedTo.clear();
    // The store is closed before its folder is deleted. Removing the whole users folder also
    // clears the ".damaged-" folder of the previous round, which sits beside the guest folder.
    runTask(resetObjectStoreForTesting());
    QDir(appData + "/users").removeRecursively();
    {
      ObjectDatabase db = runTask(openObjectStoreForUser(std::nullopt));
      AppSettings fresh;
      // This record gives the final emptiness check its meaning: the old store would return it, a
      // new one has nothing at 0.
      runTask(appSettings(db).put(fresh));
      runTask(resetObjectStoreForTesting());
    }
    // A leftover write-ahead log could supply good pages in place of the damaged ones, so the main
    // file has to stand alone before it is damaged.
    for (const QString& extra : {dbFile + "-wal", dbFile + "-shm"}) QFile::remove(extra);
    c.damage(dbFile);
    const QByteArray damaged = readAll(dbFile);

    // Spawned, not run to its end: the start-up stays suspended until the page is answered, and
    // the test itself has to press the buttons.
    engine::spawn(runStartup(steps()), "start-up");
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    EXPECT_FALSE(rootStarted);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, c.kind) << problems[0].detail.toStdString();
    EXPECT_EQ(problems[0].directory, guestDir);
    const auto* message = page()->findChild<TextView*>("DatabaseProblemMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(c.says)) << message->text().toStdString();
    if (QString(c.name) == "garbage") {
      page()->show();
      QDir().mkpath(testing_support::artifactsDir() + "/startup");
      page()->grab().save(testing_support::artifactsDir() + "/startup/database_problem_page.png");
    }

    // Trying again while the file is still damaged asks again.
    QPointer<DatabaseProblemPage> first = page();
    press(first->retryButton());
    // The count alone is not enough, since the problem is recorded before its page is created. The
    // wait also needs a visible page other than the answered one; `first` is a QPointer and turns
    // null, not dangling, once that page is deleted.
    ASSERT_TRUE(waitUntil([&] { return problems.size() == 2 && page() && page() != first; }));
    EXPECT_FALSE(rootStarted);

    press(page()->startEmptyButton());
    ASSERT_TRUE(waitUntil([&] { return rootStarted; }));
    EXPECT_EQ(page(), nullptr);
    // Checked with no further wait, so the notice must have been given by the time the root view
    // starts.
    ASSERT_FALSE(movedTo.isEmpty());
    EXPECT_TRUE(movedTo.startsWith(guestDir + ".damaged-")) << movedTo.toStdString();
    EXPECT_EQ(readAll(movedTo + "/default.sqlite"), damaged) << "the damaged file is kept as it was";
    ASSERT_TRUE(currentDatabase());
    EXPECT_FALSE(runTask(appSettings(currentDatabase()).get(0)).has_value()) << "the new store is empty";
    EXPECT_TRUE(movedAsideNotice(movedTo).contains(movedTo));
  }
}

// The store opened but its settings could not be read: moving it aside closes it first, so the
// program starts on a new, empty store rather than on the old one under its new name.
TEST_F(DatabaseProblemStartup, MovingAsideAStoreThatIsOpenClosesItFirst) {
  StartupSteps s = steps();
  int reads = 0;
  // Only the first read fails. The read after the move, when `reads` is 2, goes through to the new
  // store.
  s.readSettings = [&reads](ObjectDatabase db) { return readSettingsFailing(std::move(db), ++reads == 1); };
  engine::spawn(runStartup(std::move(s)), "start-up");
  ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
  // Holding this handle keeps the old database object alive, so it can still be asked whether it
  // is open, and its address cannot be reused by the new store, which the inequality below relies
  // on.
  ObjectDatabase old = currentDatabase();
  ASSERT_TRUE(old) << "the store itself opened";

  press(page()->startEmptyButton());
  ASSERT_TRUE(waitUntil([&] { return rootStarted; }));
  // Since a handle is still held here, the store must have been closed explicitly; dropping
  // references would not have done it.
  EXPECT_FALSE(old->isOpen()) << "the store was renamed while open";
  ASSERT_TRUE(movedTo.startsWith(guestDir + ".damaged-")) << movedTo.toStdString();
  EXPECT_TRUE(QFile::exists(movedTo + "/default.sqlite"));
  ASSERT_TRUE(currentDatabase());
  EXPECT_NE(currentDatabase(), old);
  EXPECT_FALSE(runTask(appSettings(currentDatabase()).get(0)).has_value()) << "the new store is empty";
}

TEST_F(DatabaseProblemStartup, TryAgainOpensTheDatabaseOnceTheOtherProgramLetsGo) {
  // Another program holds the file locked for writing.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(dbFile).constData(), &other), SQLITE_OK);
  sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);

  engine::spawn(runStartup(steps()), "start-up");
  ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }, 15000));
  EXPECT_EQ(problems[0].kind, DatabaseProblem::Kind::locked) << problems[0].detail.toStdString();

  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  // In exclusive locking mode COMMIT ends the transaction but keeps the file lock. Closing the
  // connection releases it, so this has to happen before the retry is pressed.
  sqlite3_close(other);
  press(page()->retryButton());
  ASSERT_TRUE(waitUntil([&] { return rootStarted; }, 15000));
  EXPECT_TRUE(movedTo.isEmpty());
  EXPECT_FALSE(QDir(appData + "/users").entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(",").contains("damaged"));
  // The record written in SetUp is still there, which a newly created store would lack.
  EXPECT_TRUE(runTask(appSettings(currentDatabase()).get(0)).has_value()) << "the same data, not a new store";
}
