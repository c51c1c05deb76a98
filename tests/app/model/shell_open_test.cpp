// Handing targets to the desktop opener: argument lists only, and only safe targets.
#include "shell_open.h"

#include <test_loop.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

using testing_support::runTask;

// The desktop's file manager as the session bus offers it: records what it is asked to show.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QStringList shown;
 public slots:
  // The slot takes a string list and a string, as the interface's ShowItems method does. The
  // second argument, the startup id, plays no part in the checks and is dropped.
  void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Nothing creates this file up front. The script appends to it once per argument, so a missing
    // file means the opener received nothing.
    out = dir.path() + "/args";
    const QString script = dir.path() + "/opener";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Records each argument it receives on its own line, then exits non-zero (which is ignored).
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out.toUtf8() + "'; done\nexit 3\n");
    // The script must be closed before it is run: this flushes its text, and Linux refuses to
    // execute a file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setShellOpenProgram(script);
  }
  // The program name is set through a free function and outlives the fixture, so it is put back
  // for later tests.
  void TearDown() override { setShellOpenProgram(QStringLiteral("xdg-open")); }
  // Reads and then deletes the record, so a second call returns just what arrived since the first.
  // An argument containing a line break would show up as two entries.
  QStringList received() {
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // Every line ends in a line break, so splitting "a\n" gives "a" and an empty string; the empty
    // tail is dropped.
    lines.removeLast();
    f.remove();
    return lines;
  }
  QTemporaryDir dir;
  QString out;
};

TEST_F(ShellOpenTest, PassesEachTargetAsOneArgument) {
  // The first target holds a space, a quote, a variable and a semicolon. A shell in between would
  // split, expand or run parts of it.
  for (const QString& target :
       {QStringLiteral("/tmp/with space/it's $HOME; rm -rf x.txt"), QStringLiteral("https://example.com/a?b=c&d=e"),
        QStringLiteral("mailto:someone@example.com"), QStringLiteral("file:///tmp/a%20b.pdf")}) {
    runTask(openWithShell(target));
    EXPECT_EQ(received(), QStringList{target});
  }
}

// Reveal selects the file in the file manager over the session bus; only where none answers
// there does the folder open instead.
TEST_F(ShellOpenTest, RevealSelectsTheFileInTheFileManagerAndFallsBackToItsFolder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected()) << "runs in a private D-Bus session";
  FakeFileManager manager;
  // The object is registered before the service name, so a caller that finds the name also finds
  // something to answer at this path.
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  runTask(revealInFileManager(QStringLiteral("/tmp/some folder/report, final.pdf")));
  EXPECT_EQ(manager.shown, QStringList{QStringLiteral("file:///tmp/some%20folder/report,%20final.pdf")});
  EXPECT_TRUE(received().isEmpty()) << "the folder is not opened as well";

  // With the name given up nobody answers ShowItems, which forces the fallback. The fallback
  // passes the parent folder as a plain path, not as a file URI.
  bus.unregisterService("org.freedesktop.FileManager1");
  bus.unregisterObject("/org/freedesktop/FileManager1");
  runTask(revealInFileManager(QStringLiteral("/tmp/some folder/report.pdf")));
  EXPECT_EQ(received(), QStringList{QStringLiteral("/tmp/some folder")});
  EXPECT_EQ(manager.shown.size(), 1);
}

TEST_F(ShellOpenTest, RefusesTargetsThatAreNotAbsolutePathsOrAllowedAddresses) {
  // Covers option-like words, a relative path, a null string, schemes that are not accepted, and a
  // file address without an absolute path.
  for (const QString& target : {QStringLiteral("-R"), QStringLiteral("--help"), QStringLiteral("relative/file.txt"),
                                QString(), QStringLiteral("http://example.com"), QStringLiteral("javascript:alert(1)"),
                                QStringLiteral("file:relative"), QStringLiteral("smb://host/share")})
    EXPECT_THROW(runTask(openWithShell(target)), std::invalid_argument) << target.toStdString();
  EXPECT_THROW(runTask(revealInFileManager(QStringLiteral("-x"))), std::invalid_argument);
  EXPECT_TRUE(received().isEmpty());
}

TEST_F(ShellOpenTest, AnOpenerThatCannotStartFails) {
  // A non-zero exit is ignored, as the script's exit 3 shows in the other tests, but a program
  // that cannot be started is reported.
  setShellOpenProgram(dir.path() + "/missing-opener");
  EXPECT_THROW(runTask(openWithShell(QStringLiteral("/tmp"))), std::runtime_error);
}

#include "shell_open_test.moc"
