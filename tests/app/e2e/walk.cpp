/*
 * Drives the real program from outside: the constructor brings up the backend and a fake link
 * opener, start launches the program against them, and the input helpers act on its window. The
 * ASSERT checks return only from the helper they stand in, so callers must test for a fatal
 * failure before going on.
 */
#include "walk.h"

#include "modules/auth.h"

#include "platform_permissions.h"

#include <QFile>
#include <QProcess>

using testing_support::artifactsDir;
using testing_support::waitUntil;

namespace e2e {

Walk::Walk() : home(homeDir.path()) {
  EXPECT_TRUE(stack.start());
  // Set before the script is written, because the path is baked into its text.
  opened = QDir(binDir.path()).filePath("opened.txt");
  // A stand-in desktop opener: records what it is asked to open.
  QFile opener(QDir(binDir.path()).filePath("xdg-open"));
  EXPECT_TRUE(opener.open(QIODevice::WriteOnly));
  opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
  opener.close();
  opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Ends the program while the backend, display and folders it uses still exist.
Walk::~Walk() { app.reset(); }

void Walk::start(std::optional<QString> folder) {
  auto env = stack.environment();
  env.insert("PATH", binDir.path() + ":" + qEnvironmentVariable("PATH"));
  app = std::make_unique<testing_support::ProgramProcess>(env, folder.value_or(home));
  ASSERT_TRUE(app->process.waitForStarted(5000));
  ASSERT_TRUE(waitUntil([&] { return x.windowOf(app->process.processId()).has_value(); }, 30000)) << log().constData();
}

void Walk::close() {
  const auto window = x.windowOf(app->process.processId());
  ASSERT_TRUE(window.has_value());
  x.close(*window);
  ASSERT_TRUE(app->process.waitForFinished(20000)) << log().right(4000).constData();
  EXPECT_EQ(app->process.exitCode(), 0) << log().right(4000).constData();
}

void Walk::shot(const QString& name) {
  QDir().mkpath(artifactsDir());
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", QDir(artifactsDir()).filePath("e2e_" + name + ".png")}), 0);
}

void Walk::fill(const QString& label, const QString& text) {
  ASSERT_TRUE(press(label));
  type(text);
}

void reachHomeAsReturningUser(Walk& w) {
  auto* auth = w.stack.module<devstack::AuthModule>();
  ASSERT_NE(auth, nullptr);
  // The account and the tour mark must exist before the program starts and signs in.
  auth->createAccount(w.email, w.password, true);
  w.uid = auth->uidForEmail(w.email).value_or(QString());
  testing_support::markTourTaken(w.home, kOnboardingFlagName);
  w.start();
  w.fill("you@example.com", w.email);
  w.fill(QStringLiteral("••••••••"), w.password);
  w.key("Return");
  ASSERT_TRUE(w.logSays("gate shows home")) << w.log().constData();
}

}  // namespace e2e
