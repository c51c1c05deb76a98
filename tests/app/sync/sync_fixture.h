// One dev stack for the whole test program (the default cloud clients are process-wide and keep
// the addresses they were first given), a private data directory and an account state.
#pragma once

#include "app_dirs.h"
#include "auth_state.h"
#include "object_store.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/backend_api.h"
#include "modules/core_backend.h"
#include "modules/firestore.h"
#include "test_loop.h"

#include <cloud/cloud_app.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace sync_test {

// Starts the stack and puts its addresses into the environment before the cloud app is
// initialised; in the other order the clients would be set up without them. TearDown closes the
// object store while the stack still runs.
class SyncEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    stack = std::make_unique<devstack::DevStack>();
    ASSERT_TRUE(stack->start());
    const auto env = stack->environment();
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
    // Polling every 50 ms lets a watch see a change well within a test's wait.
    cloud::Firestore::instance().setPollIntervalMs(50);
    testing_support::runTask(native::CoreLib::instance().init());
  }
  void TearDown() override {
    testing_support::runTask(resetObjectStoreForTesting());
    stack.reset();
  }
  static inline std::unique_ptr<devstack::DevStack> stack;
};

inline QStringList& logLines() {
  static QStringList lines;
  return lines;
}
inline void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg) { logLines().append(msg); }

// Gives each test its own directories and AuthState on the shared stack. SetUp waits until a
// database is open and only then captures the log, so an empty log means that nothing was logged
// since the test began. The module pointers are borrowed from the stack, which outlives the
// fixture.
class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dataDir.isValid());
    setAppDirsOverrides(AppDirsOverrides{dataDir.path() + "/support", dataDir.path() + "/Documents", {}});
    authModule = stack().module<devstack::AuthModule>();
    store = stack().module<devstack::FirestoreModule>();
    backend = stack().module<devstack::BackendApiModule>();
    core = stack().module<devstack::CoreBackendModule>();
    // The auth client is process-wide, so a user from an earlier test could still be signed in.
    testing_support::runTask(cloud::Auth::instance().signOut());
    state = std::make_unique<AuthState>();
    ASSERT_TRUE(testing_support::waitUntil([&] { return currentDatabase() != nullptr; }));
    testing_support::spin(50);
    logLines().clear();
    previousHandler = qInstallMessageHandler(captureLog);
  }
  void TearDown() override {
    // Restored first, so that messages of the teardown are not captured. The sign-out then runs
    // while state still exists to react to it, and the store is closed only after state is gone.
    qInstallMessageHandler(previousHandler);
    testing_support::runTask(cloud::Auth::instance().signOut());
    testing_support::spin(100);
    state.reset();
    testing_support::runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }

  static devstack::DevStack& stack() { return *SyncEnvironment::stack; }

  // Signs in (creating the verified account once) and waits for the proxy session token.
  QString signIn(const QString& email) {
    if (!authModule->uidForEmail(email)) authModule->createAccount(email, "secret-1", true);
    testing_support::runTask(state->signIn(email, "secret-1"));
    const QString uid = *authModule->uidForEmail(email);
    EXPECT_TRUE(testing_support::waitUntil([&] { return state->uid() == uid && state->proxyToken().has_value(); }));
    return uid;
  }

  std::optional<QJsonObject> doc(const QStringList& path) const { return store->documentFields(path); }
  // Document values are wrapped by type, as in {"title":{"stringValue":"Old"}}. An absent field or
  // one of another type, such as a null, gives an empty string.
  static QString text(const QJsonObject& fields, const QString& key) {
    return fields.value(key).toObject().value("stringValue").toString();
  }
  // Matches the text anywhere in a line, not only at its start.
  QStringList logsWith(const QString& prefix) const { return logLines().filter(prefix); }

  QTemporaryDir dataDir;
  devstack::AuthModule* authModule = nullptr;
  devstack::FirestoreModule* store = nullptr;
  devstack::BackendApiModule* backend = nullptr;
  devstack::CoreBackendModule* core = nullptr;
  std::unique_ptr<AuthState> state;
  QtMessageHandler previousHandler = nullptr;
};

}  // namespace sync_test
