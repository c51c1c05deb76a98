// A dev stack in the test process, cloud clients pointed at it, a private data directory and
// the scripted fake core, for the account state's tests.
#pragma once

#include "app_dirs.h"
#include "auth_state.h"
#include "object_store.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "fake/fake_core_client.h"
#include "interface_ops.h"
#include "modules/auth.h"
#include "modules/backend_api.h"
#include "modules/firestore.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace account_test {

// Static because a Qt message handler is a plain function and cannot carry a fixture pointer; the
// tests of the process share the list, so SetUp clears it.
inline QStringList& logLines() {
  static QStringList lines;
  return lines;
}
// Messages are only collected while this handler is installed, not printed.
inline void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg) { logLines().append(msg); }

// Core frames for the proxy session exchange (call 37).
inline constexpr int kExchange = testing_support::opId("proxyExchangeSession");
inline FakeCore::Step exchangeGives(const std::string& token, int delayMs = 0) {
  return FakeCore::frame(FakeCore::success(core::ProxySession{token, 0}), delayMs);
}
inline FakeCore::Step exchangeFails(const std::string& message, int delayMs = 0) {
  return FakeCore::frame(FakeCore::failure(message), delayMs);
}

// Order matters here: directories and environment are set before the clients are built, and the
// account state goes before the clients it refers to. Tests script the core, call startState() and
// then read notes.
class AccountFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The core library is one per process, so a later suite finds it initialised and skips this.
    if (!native::CoreLib::instance().isInitialised()) testing_support::runTask(native::CoreLib::instance().init());
  }

  void SetUp() override {
    FakeCore::get().reset();
    ASSERT_TRUE(dataDir.isValid());
    // Points the app's folders into the temporary directory before any database is opened, so that
    // tests stay out of the user's own data.
    setAppDirsOverrides(AppDirsOverrides{dataDir.path() + "/support", dataDir.path() + "/Documents", {}});
    ASSERT_TRUE(stack.start());
    const auto env = stack.environment();
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    authModule = stack.module<devstack::AuthModule>();
    store = stack.module<devstack::FirestoreModule>();
    backend = stack.module<devstack::BackendApiModule>();
    auto options = cloud::CloudOptions::fromBuild();
    options.requestTimeoutMs = 5000;
    app = std::make_unique<cloud::CloudApp>(options);
    // The token store lives in memory, so no sign-in carries over to the next test.
    auth = std::make_unique<cloud::Auth>(*app, std::make_unique<cloud::MemoryTokenStore>());
    fs = std::make_unique<cloud::Firestore>(*app, auth.get());
    logLines().clear();
    previousHandler = qInstallMessageHandler(captureLog);
  }

  void TearDown() override {
    // The state goes first, while auth and fs still exist. The short spin lets work already queued
    // run out before the object stores are reset, with the log handler still in place for late
    // messages.
    state.reset();
    AuthState::setCrashUserHook({});
    testing_support::spin(50);
    testing_support::runTask(resetObjectStoreForTesting());
    qInstallMessageHandler(previousHandler);
    setAppDirsOverrides({});
  }

  // Creates the account state and waits for its first (signed-out) event to finish.
  void startState() {
    state = std::make_unique<AuthState>(*auth, *fs);
    listener = state->addListener([this] {
      notes.push_back(Note{state->uid(), state->proxyToken(), state->emailVerified()});
    });
    ASSERT_TRUE(testing_support::waitUntil([&] { return !notes.empty(); }));
    // Drops the signed-out note, so that a test counts only what its own actions cause.
    notes.clear();
  }

  // What a listener could read at the moment it was told; later changes of the state do not alter
  // it.
  struct Note {
    std::optional<QString> uid;
    std::optional<QString> token;
    bool verified;
  };

  // Members are destroyed in reverse order: state, clients, then the stack they talk to, and this
  // directory last.
  QTemporaryDir dataDir;
  devstack::DevStack stack;
  devstack::AuthModule* authModule = nullptr;
  devstack::FirestoreModule* store = nullptr;
  devstack::BackendApiModule* backend = nullptr;
  std::unique_ptr<cloud::CloudApp> app;
  std::unique_ptr<cloud::Auth> auth;
  std::unique_ptr<cloud::Firestore> fs;
  std::unique_ptr<AuthState> state;
  engine::ChangeNotifier::ListenerId listener = 0;
  std::vector<Note> notes;
  QtMessageHandler previousHandler = nullptr;
};

}  // namespace account_test
