// Handing targets to the desktop opener: argument lists only, and only safe targets.
#include "shell_open.h"

#include <test_loop.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using testing_support::runTask;

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    out = dir.path() + "/args";
    const QString script = dir.path() + "/opener";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Records each argument it receives on its own line, then exits non-zero (which is ignored).
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out.toUtf8() + "'; done\nexit 3\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setShellOpenProgram(script);
  }
  void TearDown() override { setShellOpenProgram(QStringLiteral("xdg-open")); }
  QStringList received() {
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeLast();
    f.remove();
    return lines;
  }
  QTemporaryDir dir;
  QString out;
};

TEST_F(ShellOpenTest, PassesEachTargetAsOneArgument) {
  for (const QString& target :
       {QStringLiteral("/tmp/with space/it's $HOME; rm -rf x.txt"), QStringLiteral("https://example.com/a?b=c&d=e"),
        QStringLiteral("mailto:someone@example.com"), QStringLiteral("file:///tmp/a%20b.pdf")}) {
    runTask(openWithShell(target));
    EXPECT_EQ(received(), QStringList{target});
  }
  runTask(revealInFileManager(QStringLiteral("/tmp/some folder/report.pdf")));
  EXPECT_EQ(received(), QStringList{QStringLiteral("/tmp/some folder")});
}

TEST_F(ShellOpenTest, RefusesTargetsThatAreNotAbsolutePathsOrAllowedAddresses) {
  for (const QString& target : {QStringLiteral("-R"), QStringLiteral("--help"), QStringLiteral("relative/file.txt"),
                                QString(), QStringLiteral("http://example.com"), QStringLiteral("javascript:alert(1)"),
                                QStringLiteral("file:relative"), QStringLiteral("smb://host/share")})
    EXPECT_THROW(runTask(openWithShell(target)), std::invalid_argument) << target.toStdString();
  EXPECT_THROW(runTask(revealInFileManager(QStringLiteral("-x"))), std::invalid_argument);
  EXPECT_TRUE(received().isEmpty());
}

TEST_F(ShellOpenTest, AnOpenerThatCannotStartFails) {
  setShellOpenProgram(dir.path() + "/missing-opener");
  EXPECT_THROW(runTask(openWithShell(QStringLiteral("/tmp"))), std::runtime_error);
}
