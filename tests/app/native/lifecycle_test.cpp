// Loading and initialising the bridge: where the library comes from, the interface check and
// the state errors. Each case uses its own CoreLib so the shared instance stays untouched.
#include "native/api.h"
#include "native/bridge_generated.h"
#include "native/core_lib.h"

#include "bridge/interface_table.h"
#include "fake/fake_core_client.h"
#include "interface_ops.h"
#include "test_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace native;
using testing::HasSubstr;

namespace {
// Runs init() to its end and gives the outcome as text: empty for success, otherwise the
// exception's message. Having it as a value lets a test put shared state back before it asserts
// anything.
std::string initError(CoreLib& lib) {
  try {
    testing_support::runTask(lib.init());
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}
}  // namespace

TEST(CoreLibLifecycle, HashMismatchFailsAndLeavesTheBridgeUninitialised) {
  FakeCore::get().reset();
  // XOR with a non-zero mask cannot give the same number back, so the fake's hash differs from the
  // UI's whatever kInterfaceHash is.
  FakeCore::get().setInterfaceHash(bridge_iface::kInterfaceHash ^ 0x5a5a);
  CoreLib lib;
  std::string error = initError(lib);
  // The fake is one object shared by the cases, so its override goes before any assertion can
  // leave the test. With 0 set, the init further down is expected to pass the check.
  FakeCore::get().setInterfaceHash(0);
  std::string ours = std::to_string(bridge_iface::kInterfaceHash);
  std::string theirs = std::to_string(bridge_iface::kInterfaceHash ^ 0x5a5a);
  EXPECT_THAT(error, HasSubstr("out of sync"));
  // The order check below compares positions, which means something only once the UI's own value
  // has been found in the text.
  ASSERT_NE(error.find(ours), std::string::npos);
  EXPECT_LT(error.find(ours), error.find(theirs)) << "the UI's value comes first: " << error;
  EXPECT_FALSE(lib.isInitialised());
  EXPECT_THROW(lib.api(), BridgeStateError);

  // Once the library agrees, init succeeds; a second init fails and the bridge stays usable.
  EXPECT_EQ(initError(lib), "");
  // The refused second init must not disturb the first load. The call below proves that by going
  // through the same lib.
  EXPECT_THAT(initError(lib), HasSubstr("must not be called twice"));
  FakeCore::get().push(testing_support::opId("voiceModelIsInstalled"),
                       {FakeCore::frame(core::wire::successFrame(true))});
  EXPECT_TRUE(lib.api().coreApiVoiceModelIsInstalled());
}

// api() has two ways to meet a load: one already running, which it waits for, and one only
// announced, which it has to begin itself or the wait would never end.
TEST(CoreLibLifecycle, ACallMadeBeforeTheLoadEndsWaitsForItInsteadOfFailing) {
  const auto voiceModelAnswer = [] {
    FakeCore::get().push(testing_support::opId("voiceModelIsInstalled"),
                         {FakeCore::frame(core::wire::successFrame(true))});
  };
  struct Case {
    const char* name;
    bool begin;  // begun on the worker before the call, or only announced
  };
  for (const Case c : {Case{"announced only: the call begins the load", false}, Case{"under way", true}}) {
    FakeCore::get().reset();
    CoreLib lib;
    lib.announceLoading();
    if (c.begin) lib.startLoading();
    EXPECT_TRUE(lib.isLoading()) << c.name;
    EXPECT_FALSE(lib.isInitialised()) << c.name;
    // The answer is queued before the call because the call is synchronous: this thread is inside
    // it until the result is there.
    voiceModelAnswer();
    EXPECT_TRUE(lib.api().coreApiVoiceModelIsInstalled()) << c.name;
    // No waiting is needed for these flags: api() returned only after the load had ended.
    EXPECT_TRUE(lib.isInitialised()) << c.name;
    EXPECT_FALSE(lib.isLoading()) << c.name;
  }

  // A load that fails answers the waiting call with its own failure, and may be started again.
  FakeCore::get().reset();
  FakeCore::get().setInterfaceHash(bridge_iface::kInterfaceHash ^ 0x77);
  CoreLib failing;
  failing.startLoading();
  std::string error;
  try {
    // api() waits for the running load and rethrows what made it fail, so the text is about the
    // hash and not about a missing init.
    failing.api();
  } catch (const std::exception& e) {
    error = e.what();
  }
  FakeCore::get().setInterfaceHash(0);
  EXPECT_THAT(error, HasSubstr("out of sync"));
  EXPECT_FALSE(failing.isInitialised());
  // The load's failure went to the call that waited for it. With that load over, a later api()
  // gets the plain state error.
  EXPECT_THROW(failing.api(), BridgeStateError) << "with no load under way the state error stands";
  EXPECT_EQ(initError(failing), "");
}

// ready() differs from api() here: it waits for an announced load but leaves the start to
// startLoading().
TEST(CoreLibLifecycle, ReadyWaitsForAnAnnouncedLoadWithoutBeginningIt) {
  FakeCore::get().reset();
  CoreLib lib;
  lib.announceLoading();
  bool done = false;
  std::exception_ptr failure;
  // The pointers are parameters because a coroutine copies its parameters into its own frame,
  // while captures stay in the lambda object. What they point to must outlive the task.
  auto waiting = [](CoreLib* l, bool* d, std::exception_ptr* f) -> QCoro::Task<void> {
    try {
      auto ready = l->ready();
      co_await std::move(ready);
    } catch (...) {
      *f = std::current_exception();
    }
    *d = true;
  };
  auto task = waiting(&lib, &done, &failure);
  // Gives the loop time in which a load wrongly begun by ready() could end and set done.
  testing_support::spin(150);
  EXPECT_FALSE(done) << "ready() began the announced load itself";
  EXPECT_FALSE(lib.isInitialised());
  lib.startLoading();
  ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 20000));
  // done is set on success and on failure alike, so the outcome has to be read from the stored
  // exception.
  EXPECT_FALSE(failure);
  EXPECT_TRUE(lib.isInitialised());
  testing_support::runTask(std::move(task));
}

TEST(CoreLibLifecycle, ReleaseLoadingIgnoresDevelopmentLocationsAndTheWorkingDirectory) {
  QTemporaryDir planted;
  ASSERT_TRUE(planted.isValid());
  // QFile::copy does not create directories, so the nested one must exist first.
  QDir(planted.path()).mkpath("build/debug/bin");
  // Both copies are loadable libraries. Picking one up by mistake would not fail, which is why the
  // test compares loadedPath() and not just the error.
  for (const QString& rel : {QStringLiteral("libcore_lib.so"), QStringLiteral("build/debug/bin/libcore_lib.so")})
    ASSERT_TRUE(QFile::copy(QString::fromStdString(FakeCore::libraryPath()), planted.filePath(rel)));
  QString previous = QDir::currentPath();
  QDir::setCurrent(planted.path());
  QByteArray env = qgetenv(CoreLib::kDevDirVariable);
  // The variable and the working directory are the same for both loads below, so only the
  // developmentLocations option can make them differ.
  qputenv(CoreLib::kDevDirVariable, planted.path().toLocal8Bit());

  CoreLib::Options release;
  release.developmentLocations = false;
  CoreLib lib(release);
  std::string error = initError(lib);

  CoreLib::Options dev;
  dev.developmentLocations = true;
  CoreLib devLib(dev);
  std::string devError = initError(devLib);

  // Working directory and environment belong to the whole process, so they are put back before the
  // checks and before the temporary directory is removed.
  QDir::setCurrent(previous);
  qputenv(CoreLib::kDevDirVariable, env);
  EXPECT_EQ(error, "");
  EXPECT_EQ(lib.loadedPath(), QDir(QCoreApplication::applicationDirPath()).filePath("libcore_lib.so"));
  EXPECT_EQ(devError, "");
  // The developer variable names the directory that holds the library itself, and it wins over the
  // copy next to the executable.
  EXPECT_EQ(devLib.loadedPath(), QDir(planted.path()).filePath("libcore_lib.so"));
}

TEST(CoreLibLifecycle, OnlyDebugBuildsSearchDevelopmentLocationsAndNeverTheWorkingDirectory) {
  EXPECT_EQ(CoreLib::developmentBuild(), VANTRELLE_TEST_DEBUG_BUILD != 0);

  // The old places below the working directory hold a library; with no developer variable the
  // development search must still end at the one next to the executable.
  QTemporaryDir planted;
  ASSERT_TRUE(planted.isValid());
  for (const QString& rel : {QStringLiteral("build/debug/bin"), QStringLiteral("build/release/bin")}) {
    QDir(planted.path()).mkpath(rel);
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(FakeCore::libraryPath()), planted.filePath(rel + "/libcore_lib.so")));
  }
  const QString previous = QDir::currentPath();
  QDir::setCurrent(planted.path());
  const QByteArray env = qgetenv(CoreLib::kDevDirVariable);
  // Without the variable, a planted copy could only be found through the working directory.
  qunsetenv(CoreLib::kDevDirVariable);
  CoreLib::Options dev;
  dev.developmentLocations = true;
  CoreLib devLib(dev);
  const std::string error = initError(devLib);
  // A relative developer variable would be the working directory again.
  qputenv(CoreLib::kDevDirVariable, "build/debug/bin");
  CoreLib relative(dev);
  const std::string relativeError = initError(relative);
  QDir::setCurrent(previous);
  qputenv(CoreLib::kDevDirVariable, env);
  EXPECT_EQ(error, "");
  EXPECT_EQ(devLib.loadedPath(), QDir(QCoreApplication::applicationDirPath()).filePath("libcore_lib.so"));
  EXPECT_EQ(relativeError, "");
  EXPECT_EQ(relative.loadedPath(), QDir(QCoreApplication::applicationDirPath()).filePath("libcore_lib.so"));
}

TEST(CoreLibLifecycle, AMissingEntryPointIsExplained) {
  // Opened directly, without CoreLib, so that the lookup can be tested on its own with a made-up
  // description of the library's origin.
  void* handle = dlopen(FakeCore::libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle);
  bridge::CoreLibWire wire(handle, "development build output /somewhere");
  try {
    wire.lookup("bridgegen_no_such_entry");
    // Reached only if the lookup returns instead of throwing.
    FAIL();
  } catch (const BridgeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("bridgegen_no_such_entry"));
    EXPECT_THAT(e.what(), HasSubstr("not loaded correctly"));
    // The origin given to the constructor must come back word for word, so the message tells which
    // library lacked the entry.
    EXPECT_THAT(e.what(), HasSubstr("development build output /somewhere"));
    EXPECT_THAT(e.what(), HasSubstr("Lookup stack"));
  }
}
