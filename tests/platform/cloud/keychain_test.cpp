// The signed-in account across a restart of the client. Run twice: inside a private D-Bus session
// with an unlocked keyring (the session survives), and with no Secret Service on the bus (it does
// not, and nothing reaches the disk).
#include "cloud_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <thread>

using namespace cloud_test;

namespace {

const QString kService = QStringLiteral("com.tovrin.vantrelle.test");

bool expectNoSecretService() { return qEnvironmentVariableIsSet("VANTRELLE_EXPECT_NO_SECRET_SERVICE"); }

// Every file under dir whose bytes contain needle.
QStringList filesContaining(const QString& dir, const QByteArray& needle) {
  QStringList hits;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << f.fileName();
  }
  return hits;
}

class KeychainTest : public CloudFixture {
 protected:
  void SetUp() override {
    home = QDir::homePath();
    if (expectNoSecretService()) {
      QDir(home).removeRecursively();
      QDir().mkpath(home);
    }
    CloudFixture::SetUp();
  }
  std::unique_ptr<cloud::Auth> clientWithKeychain(cloud::KeychainTokenStore** store) {
    auto s = std::make_unique<cloud::KeychainTokenStore>(kService);
    *store = s.get();
    return newAuth(std::move(s));
  }
  QString key() const { return QStringLiteral("cloud-account/") + options.projectId; }
  QString home;
};

TEST_F(KeychainTest, TheSessionOutlivesTheClientOnlyWithASecretService) {
  cloud::KeychainTokenStore* store = nullptr;
  auto first = clientWithKeychain(&store);
  const QString uid = runTask(first->createUserWithEmailAndPassword("kept@example.com", "secret1")).uid;
  const std::optional<QString> secret = runTask(store->load(key()));
  ASSERT_TRUE(secret && !secret->isEmpty()) << "the refresh token is kept for this run in any case";
  EXPECT_EQ(store->secretServiceAvailable(), !expectNoSecretService());
  first.reset();

  cloud::KeychainTokenStore* secondStore = nullptr;
  auto second = clientWithKeychain(&secondStore);
  // A listener that comes while the stored session loads sees the loaded state first.
  auto restoring = second->restore();
  std::vector<std::optional<cloud::CloudUser>> events;
  auto sub = second->userChanges().listen([&](std::optional<cloud::CloudUser> u) { events.push_back(u); });
  runTask(std::move(restoring));
  ASSERT_TRUE(testing_support::waitUntil([&] { return !events.empty(); }));
  if (expectNoSecretService()) {
    EXPECT_FALSE(second->currentUser()) << "without a Secret Service the session ends with the run";
    EXPECT_EQ(events, (std::vector<std::optional<cloud::CloudUser>>{std::nullopt}));
  } else {
    ASSERT_TRUE(second->currentUser()) << "the session did not survive a restart";
    EXPECT_EQ(second->currentUser()->uid, uid);
    EXPECT_EQ(second->currentUser()->email, "kept@example.com");
    EXPECT_TRUE(authModule->verifyIdToken(runTask(second->idToken()).toUtf8()));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0]);
    EXPECT_EQ(events[0]->uid, uid);

    // Signing out forgets the stored session too.
    runTask(second->signOut());
    cloud::KeychainTokenStore* thirdStore = nullptr;
    auto third = clientWithKeychain(&thirdStore);
    runTask(third->restore());
    EXPECT_FALSE(third->currentUser());
  }
  // The refresh token never lies in the clear in any file of the home folder.
  EXPECT_EQ(filesContaining(home, secret->toUtf8()), QStringList{});
}

TEST_F(KeychainTest, SignOutForgetsTheStoredSessionAfterAKeyringErrorOrSaysItCouldNot) {
  if (expectNoSecretService()) GTEST_SKIP() << "needs a Secret Service";
  cloud::KeychainTokenStore* store = nullptr;
  auto first = clientWithKeychain(&store);
  runTask(first->createUserWithEmailAndPassword("once@example.com", "secret1"));
  // One failed answer of the keyring (here a load), then a sign-out.
  store->failNextCallsForTesting(1);
  EXPECT_TRUE(runTask(store->load(key()))) << "kept in memory meanwhile";
  EXPECT_FALSE(store->secretServiceAvailable());
  runTask(first->signOut());
  first.reset();
  cloud::KeychainTokenStore* secondStore = nullptr;
  auto second = clientWithKeychain(&secondStore);
  runTask(second->restore());
  EXPECT_FALSE(second->currentUser()) << "the old account came back at the next start";

  // A delete the keyring fails: signed out for this run, and the caller hears of it.
  runTask(second->createUserWithEmailAndPassword("twice@example.com", "secret1"));
  secondStore->failNextCallsForTesting(1);
  bool told = false;
  try {
    runTask(second->signOut());
  } catch (const cloud::TokenStoreException&) {
    told = true;
  }
  EXPECT_TRUE(told);
  EXPECT_FALSE(second->currentUser());
  runTask(second->signOut());  // the keyring answers again: now it is gone
  cloud::KeychainTokenStore* thirdStore = nullptr;
  auto third = clientWithKeychain(&thirdStore);
  runTask(third->restore());
  EXPECT_FALSE(third->currentUser());
}

// The remembered sign-in is read at start-up, while the UI thread shows the window and opens the
// database: the read goes on while that thread's loop is held, and is there at its next turns.
TEST_F(KeychainTest, AStoredSessionIsReadWhileTheUiLoopIsHeld) {
  if (expectNoSecretService()) GTEST_SKIP() << "needs a Secret Service";
  cloud::KeychainTokenStore* store = nullptr;
  auto first = clientWithKeychain(&store);
  runTask(first->createUserWithEmailAndPassword("held@example.com", "secret1"));
  const std::optional<QString> stored = runTask(store->load(key()));
  ASSERT_TRUE(stored);
  first.reset();

  cloud::KeychainTokenStore reader(kService);
  std::optional<std::optional<QString>> read;
  std::exception_ptr error;
  bool done = false;
  auto reading = cloud_test::detail::capture(reader.load(key()), &read, &error, &done);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int turn = 0; turn < 3 && !done; ++turn) QCoreApplication::processEvents();
  EXPECT_TRUE(done) << "the read waited for turns of the UI thread's loop";
  ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 20000));
  ASSERT_FALSE(error);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *stored);
  EXPECT_TRUE(reader.secretServiceAvailable());
}

TEST_F(KeychainTest, AStoredSessionTheServiceRefusesIsDropped) {
  cloud::KeychainTokenStore* store = nullptr;
  auto first = clientWithKeychain(&store);
  runTask(first->createUserWithEmailAndPassword("gone@example.com", "secret1"));
  runTask(store->save(key(), "a-refresh-token-the-service-never-issued"));
  first.reset();
  cloud::KeychainTokenStore* secondStore = nullptr;
  auto second = clientWithKeychain(&secondStore);
  runTask(second->restore());
  EXPECT_FALSE(second->currentUser());
  if (!expectNoSecretService()) {
    EXPECT_FALSE(runTask(secondStore->load(key()))) << "a refused session stays stored";
  }
}

}  // namespace
