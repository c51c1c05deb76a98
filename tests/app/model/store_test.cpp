// The per-user open queue, the data directories and the move out of Documents.
#include "app_dirs.h"
#include "object_store.h"

#include <test_loop.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <mutex>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A message handler is a plain function pointer without state of its own, so the captured lines
// live in a function-local static. It is shared by all tests here, and SetUp empties it.
QStringList& logLines() {
  static QStringList lines;
  return lines;
}
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg) { logLines().append(msg); }

// Creates missing parent folders and replaces the content of an existing file. A failed assertion
// leaves just this helper; the calling test is marked as failed but carries on.
void touch(const QString& path, const QByteArray& content = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

class StoreTest : public ::testing::Test {
 protected:
  // The directories are redirected before the store is reset, so the store never starts a test on
  // the real user folders. The log handler goes in last, which keeps messages of the reset out of
  // the lines that tests count.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    appData = root.path() + "/support/com.tovrin.vantrelle";
    docs = root.path() + "/Documents";
    setAppDirsOverrides({appData, docs, {}});
    runTask(resetObjectStoreForTesting());
    logLines().clear();
    previousHandler = qInstallMessageHandler(captureLog);
  }
  // The handler is restored first so that messages of the reset are printed normally again. The
  // reset runs while the overrides still point at the temporary root, which is deleted only later,
  // when the fixture is destroyed.
  void TearDown() override {
    qInstallMessageHandler(previousHandler);
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }
  // An account whose database file cannot be opened: a directory stands where the file goes.
  void breakUser(const QString& uid) { QDir().mkpath(appData + "/users/" + uid + "/default.sqlite"); }

  QTemporaryDir root;
  QString appData, docs;
  QtMessageHandler previousHandler = nullptr;
};

// One settled open. Entries are appended as the calls finish, so their position in the log is the
// order of completion; db is null when failed is true.
struct Outcome {
  QString who;
  ObjectDatabase db;
  bool failed = false;
};

// The name and id are taken by value, so the coroutine keeps its own copies while it is suspended.
// The log is a bare pointer and must outlive every spawned call. A failure becomes an entry
// instead of leaving the coroutine, so the waiting test can count it.
QCoro::Task<void> record(QString who, std::optional<QString> uid, std::vector<Outcome>* log) {
  try {
    auto task = openObjectStoreForUser(uid);
    ObjectDatabase db = co_await std::move(task);
    log->push_back({who, db, false});
  } catch (...) {
    log->push_back({who, nullptr, true});
  }
}

}  // namespace

TEST_F(StoreTest, InterleavedOpensSettleInCallOrderAndAFailureLeavesTheQueueRunning) {
  breakUser("broken");
  std::vector<Outcome> log;
  const std::vector<std::pair<QString, std::optional<QString>>> calls = {
      {"alice", QStringLiteral("alice")}, {"bob", QStringLiteral("bob")},      {"broken", QStringLiteral("broken")},
      {"carol", QStringLiteral("carol")}, {"alice2", QStringLiteral("alice")}, {"alice3", QStringLiteral("alice")}};
  // All six opens are started without waiting for one another. The queue alone has to keep them in
  // order.
  for (const auto& [who, uid] : calls) engine::spawn(record(who, uid, &log), "test open");
  ASSERT_TRUE(waitUntil([&] { return log.size() == calls.size(); }));

  std::vector<QString> order;
  for (const auto& o : log) order.push_back(o.who + (o.failed ? "!" : ""));
  EXPECT_EQ(order, (std::vector<QString>{"alice", "bob", "broken!", "carol", "alice2", "alice3"}));
  // Alice, bob and carol were each closed by a later open. Index 2 is left out because the broken
  // open has a null database that must not be dereferenced.
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_FALSE(log[i].db->isOpen()) << log[i].who.toStdString();
  // Opening the open user again returns that very database.
  EXPECT_EQ(log[4].db, log[5].db);
  ASSERT_TRUE(log[5].db->isOpen());
  EXPECT_EQ(currentDatabase(), log[5].db);
  // The canonical path is compared because the temporary root may itself lie behind a link. It
  // would be empty if the folder did not exist.
  EXPECT_EQ(currentDatabase()->directory(), QDir(appData + "/users/alice").canonicalPath());

  // The failed open must leave exactly one log line, and that line has to name the folder
  // concerned.
  const QStringList failures = logLines().filter("broken");
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].contains(appData + "/users/broken")) << failures[0].toStdString();
}

TEST_F(StoreTest, AFailedOpenClosesThePreviousAndAnotherOpenReopensIt) {
  EXPECT_EQ(currentDatabase(), nullptr);
  // No account id means the guest database. Opening it twice in a row gives the same object, while
  // a switch to another account closes it.
  ObjectDatabase guest = runTask(openObjectStoreForUser(std::nullopt));
  EXPECT_EQ(runTask(openObjectStoreForUser(std::nullopt)), guest);
  EXPECT_TRUE(guest->directory().endsWith("/users/guest"));

  ObjectDatabase alice = runTask(openObjectStoreForUser(QStringLiteral("alice")));
  EXPECT_FALSE(guest->isOpen());
  Session s;
  s.id = QStringLiteral("kept");
  // This session is the evidence for the last check: it must still be there when alice is closed
  // and opened again through a new object.
  runTask(sessions(alice).put(s));

  breakUser("bob");
  EXPECT_THROW(runTask(openObjectStoreForUser(QStringLiteral("bob"))), objectdb::DbError);
  // The previous database is closed before the new one is opened, so a failed open leaves no
  // current database at all rather than falling back to alice.
  EXPECT_EQ(currentDatabase(), nullptr);
  EXPECT_FALSE(alice->isOpen());
  // Asking again must fail again; the earlier failure may not be remembered as an open account.
  EXPECT_THROW(runTask(openObjectStoreForUser(QStringLiteral("bob"))), objectdb::DbError);

  ObjectDatabase again = runTask(openObjectStoreForUser(QStringLiteral("alice")));
  EXPECT_NE(again, alice);
  EXPECT_EQ(runTask(sessions(again).get(s.isarId))->id, "kept");
}

TEST_F(StoreTest, UnsafeAccountIdsAreRefusedBeforeTheOpenDatabaseIsClosed) {
  ObjectDatabase guest = runTask(openObjectStoreForUser(std::nullopt));
  // "guest" is refused because it names the folder of the account without an id. A null string is
  // still a given id, unlike nullopt. The last entry is 129 characters long, which is over the
  // accepted length.
  for (const QString& uid : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("guest"), QString(),
                             QStringLiteral(".."), QStringLiteral("x y"), QString(129, QLatin1Char('a'))}) {
    EXPECT_THROW(runTask(openObjectStoreForUser(uid)), std::invalid_argument) << uid.toStdString();
    EXPECT_EQ(currentDatabase(), guest) << "a refused switch leaves the current database open";
    EXPECT_TRUE(guest->isOpen());
  }
  // Joined to the users folder, "../escape" would have resolved to this path.
  EXPECT_FALSE(QFileInfo::exists(appData + "/escape"));
  EXPECT_TRUE(isSafeAccountId(QStringLiteral("Xq3_9-aBcDeFgHiJkLmNoPqRsTuV")));
}

TEST_F(StoreTest, DataDirectoriesAreOwnerOnly) {
  runTask(openObjectStoreForUser(QStringLiteral("alice")));
  for (const QString& dir : {appData, appData + "/users", appData + "/users/alice"}) {
    const auto perms = std::filesystem::status(dir.toStdString()).permissions();
    // The mask keeps the nine permission bits, so the mode must be exactly 0700. A folder with
    // 0755 would fail, as 0755 masked with 0777 is still 0755.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all) << dir.toStdString();
  }
}

TEST_F(StoreTest, TheLegacyFolderMovesOnceAndNeverOverAnExistingOne) {
  touch(docs + "/users/alice/default.sqlite", "legacy");
  EXPECT_EQ(migratedFromDocuments("users"), appData + "/users");
  EXPECT_TRUE(QFileInfo::exists(appData + "/users/alice/default.sqlite"));
  EXPECT_FALSE(QFileInfo::exists(docs + "/users"));

  // The target now exists from the first move. The second legacy folder must stay in Documents
  // whole, neither merged into the target nor deleted.
  touch(docs + "/users/bob/default.sqlite", "second legacy");
  EXPECT_EQ(migratedFromDocuments("users"), appData + "/users");
  EXPECT_TRUE(QFileInfo::exists(docs + "/users/bob/default.sqlite"));
  EXPECT_FALSE(QFileInfo::exists(appData + "/users/bob"));

  // A single file is moved by the same function, without the account folder layout that the users
  // folder needs.
  touch(docs + "/onboarding_completed_v1.flag");
  EXPECT_EQ(migratedFromDocuments("onboarding_completed_v1.flag"), appData + "/onboarding_completed_v1.flag");
  EXPECT_TRUE(QFileInfo(appData + "/onboarding_completed_v1.flag").isFile());
}

TEST_F(StoreTest, ADocumentsFolderWithoutOurDatabaseIsLeftWhereItIs) {
  struct Case {
    const char* what;
    QStringList files;  // below Documents/users
  };
  const Case cases[] = {
      {"someone else's files", {"notes.txt", "team/roster.csv"}},
      {"an empty folder", {}},
      {"the file name loose at the top", {"default.sqlite"}},
      {"a linked folder", {}},
  };
  // The linked folder must stay the last case: the code after the loop opens alice while
  // Documents/users/alice is still that link.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(docs + "/users").removeRecursively();
    QDir().mkpath(docs + "/users");
    for (const QString& f : c.files) touch(docs + "/users/" + f);
    if (QString(c.what) == "a linked folder") {
      touch(root.path() + "/elsewhere/default.sqlite");
      std::filesystem::create_directory_symlink((root.path() + "/elsewhere").toStdString(),
                                                (docs + "/users/alice").toStdString());
    }
    // The application data path is returned although nothing was moved, and asking for it does not
    // create the folder.
    EXPECT_EQ(migratedFromDocuments("users"), appData + "/users");
    EXPECT_TRUE(QFileInfo(docs + "/users").isDir());
    EXPECT_FALSE(QFileInfo::exists(appData + "/users"));
    for (const QString& f : c.files) EXPECT_TRUE(QFileInfo::exists(docs + "/users/" + f)) << f.toStdString();
  }
  // Even when moving is impossible the foreign folder is not opened in place.
  setAppDirsOverrides({appData, docs, [](const QString&, const QString&) { throw std::runtime_error("denied"); }});
  // A failed move of a recognised folder makes the store open it in Documents. This folder is not
  // recognised, so the throwing move must make no difference and alice opens under application
  // data.
  ObjectDatabase db = runTask(openObjectStoreForUser(QStringLiteral("alice")));
  EXPECT_EQ(db->directory(), QDir(appData + "/users/alice").canonicalPath());
  EXPECT_TRUE(QFileInfo::exists(root.path() + "/elsewhere/default.sqlite"));
}

TEST_F(StoreTest, AMoveAcrossFileSystemsCopiesThroughAFreshTemporaryAndSkipsLinkedFolders) {
  setAppDirsOverrides({appData, docs, [](const QString& from, const QString& to) {
                         // The error code is what matters here: a cross-device rename failure
                         // leads to a copy, whereas the plain runtime_error in the next test
                         // leaves the data in Documents.
                         throw std::filesystem::filesystem_error("rename", from.toStdString(), to.toStdString(),
                                                                 std::make_error_code(std::errc::cross_device_link));
                       }});
  touch(docs + "/users/alice/default.sqlite", "db");
  touch(docs + "/users/alice/nested/deeper/file", "deep");
  touch(root.path() + "/elsewhere/secret", "outside");
  std::filesystem::create_directory_symlink((root.path() + "/elsewhere").toStdString(),
                                            (docs + "/users/alice/linked").toStdString());
  // Left by an interrupted earlier copy: a stale journal must not reach the fresh database.
  touch(appData + "/users.moving/alice/default.sqlite-wal", "stale");

  EXPECT_EQ(migratedFromDocuments("users"), appData + "/users");
  QFile db(appData + "/users/alice/default.sqlite");
  ASSERT_TRUE(db.open(QIODevice::ReadOnly));
  EXPECT_EQ(db.readAll(), "db");
  EXPECT_TRUE(QFileInfo::exists(appData + "/users/alice/nested/deeper/file"));
  // SQLite looks for a write-ahead log beside the database, so a leftover one could be applied to
  // the copied file. The temporary folder therefore has to be emptied before copying.
  EXPECT_FALSE(QFileInfo::exists(appData + "/users/alice/default.sqlite-wal"));
  EXPECT_FALSE(QFileInfo::exists(appData + "/users/alice/linked"));
  EXPECT_FALSE(QFileInfo::exists(appData + "/users.moving"));
  EXPECT_FALSE(QFileInfo::exists(docs + "/users"));
  // The source tree is removed after the copy. That removal must delete the link itself and not
  // follow it into the folder it points to.
  EXPECT_TRUE(QFileInfo::exists(root.path() + "/elsewhere/secret"));
}

TEST_F(StoreTest, AFailedMoveLeavesTheDataInDocumentsAndOpensItThere) {
  setAppDirsOverrides({appData, docs, [](const QString&, const QString&) { throw std::runtime_error("denied"); }});
  // An empty file is enough to mark the folder as holding a database, and SQLite opens an empty
  // file as an empty database, so the open below succeeds.
  touch(docs + "/users/alice/default.sqlite", "");
  EXPECT_EQ(migratedFromDocuments("users"), docs + "/users");
  EXPECT_EQ(logLines().filter("Moving users out of Documents failed: denied").size(), 1);

  ObjectDatabase db = runTask(openObjectStoreForUser(QStringLiteral("alice")));
  // The open has to reach the same decision as the direct call above, or the account would start
  // empty while its data sat in Documents.
  EXPECT_EQ(db->directory(), QDir(docs + "/users/alice").canonicalPath());
}
