// A phone's first link in a process that has not loaded the media stack yet: the core opens its
// media library only then, and the call still connects within 3 s of the phone's offer. The phone
// runs as its own process (vantrelle-phone), so nothing here has loaded GStreamer before.
#include "companion_signalling.h"

#include "app_dirs.h"
#include "auth_state.h"
#include "object_store.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/speech.h"
#include "companion_fixture.h"
#include "test_loop.h"
#include "x_display.h"

#include <cloud/cloud_app.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// Times a phone's first link in a process where the media libraries must not be loaded yet. The
// single test checks this process's mapped files after the core starts and again once signalling
// is up, then launches the phone program, reads the connection time it prints and checks that the
// media library is now mapped. The name is matched as a substring, so a versioned file such as
// libnice.so.10 counts too. Anything else that loaded these libraries into this process earlier
// would break the premise.
bool mapped(const char* name) {
  const QStringList files = testing_support::mappedFiles(QCoreApplication::applicationPid());
  return std::any_of(files.begin(), files.end(), [name](const QString& f) { return f.contains(QLatin1String(name)); });
}

TEST(CompanionFirstLink, TheMediaStackLoadsWithTheFirstPhoneAndItConnectsWithinThreeSeconds) {
  devstack::DevStack stack;
  ASSERT_TRUE(stack.start());
  const auto env = stack.environment();
  for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
  cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
  runTask(native::CoreLib::instance().init());
  for (const char* lib : {"/libcore_media.so", "/libgstreamer-1.0.so", "/libnice.so"})
    EXPECT_FALSE(mapped(lib)) << lib << " is loaded with the core";
  QTemporaryDir dataDir;
  ASSERT_TRUE(dataDir.isValid());
  setAppDirsOverrides(AppDirsOverrides{dataDir.path() + "/support", dataDir.path() + "/Documents", {}});

  const QString email = QStringLiteral("first-link@example.test");
  stack.module<devstack::AuthModule>()->createAccount(email, "secret-1", true);
  auto state = std::make_unique<AuthState>();
  runTask(state->signIn(email, "secret-1"));
  // The session below is built only once the account has a uid.
  ASSERT_TRUE(waitUntil([&] { return state->uid().has_value(); }));

  auto* speech = stack.module<devstack::SpeechModule>();
  const native::PipelineHandle::Options o = phonePipelineOptions(*speech, QStringLiteral("sess-first-link"));
  auto handle = native::PipelineHandle::create(o);
  handle->setRemoteControls({{"answer", "Answer", "base", false}});
  auto signalling =
      std::make_unique<CompanionSignalling>(handle, "fedcba9876543210", InterviewType::behavioral, "sess-first-link", "Loop");
  runTask(signalling->start());
  // A live session with its companion link up has not loaded it either.
  for (const char* lib : {"/libcore_media.so", "/libgstreamer-1.0.so", "/libnice.so"})
    EXPECT_FALSE(mapped(lib)) << lib << " is loaded before any phone linked";

  QProcess phone;
  phone.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath("vantrelle-phone"));
  phone.setArguments({"--email", email});
  // Copied after the `qputenv` calls above, so the phone inherits the stack's settings and reaches
  // the same local services.
  QProcessEnvironment phoneEnv = QProcessEnvironment::systemEnvironment();
  phoneEnv.insert("VANTRELLE_PHONE_PASSWORD", "secret-1");
  phone.setProcessEnvironment(phoneEnv);
  // Error output goes straight to the test's own, leaving standard output for the line that is
  // parsed below.
  phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  phone.start();
  QByteArray said;
  // Output can arrive in pieces, so it is accumulated. The 30 seconds only bound the wait; the
  // 3-second limit is judged on the figure the phone reports.
  const bool connected = waitUntil(
      [&] {
        said += phone.readAllStandardOutput();
        return said.contains("connected ");
      },
      30000);
  EXPECT_TRUE(connected) << said.constData();
  // The optional minus lets a negative figure parse and fail the range check, instead of looking
  // like missing output. "connected 840 ms after the offer" yields 840.
  const QRegularExpressionMatch took = QRegularExpression("connected (-?\\d+) ms after the offer").match(said);
  ASSERT_TRUE(took.hasMatch()) << said.constData();
  EXPECT_GE(took.captured(1).toInt(), 0);
  EXPECT_LE(took.captured(1).toInt(), 3000) << "offer to an open channel, the media library's load included: "
                                            << said.constData();
  RecordProperty("offer_to_open_ms", took.captured(1).toInt());
  // Also shows that the name searched for earlier is one that really appears once the library is
  // loaded.
  EXPECT_TRUE(mapped("/libcore_media.so"));

  phone.write("quit\n");
  // A phone that ignores "quit" for five seconds is killed, so it cannot outlive the test.
  if (!phone.waitForFinished(5000)) phone.kill();
  runTask(signalling->stop());
  signalling.reset();
  handle->stop();
  handle.reset();
  signOutAndForget(state);
}

}  // namespace
