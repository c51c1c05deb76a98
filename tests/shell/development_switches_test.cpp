// Development switches are read only by builds with tests, through one helper: a shipped build
// never starts a session by itself, opens the UI probe or pins the companion's address.
#include <gtest/gtest.h>

#include <build_config.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

TEST(DevelopmentSwitches, ReadOnlyWhereTheBuildTakesThem) {
  qputenv("VANTRELLE_TEST_SWITCH", "on");
  EXPECT_EQ(build_config::developmentSwitch("VANTRELLE_TEST_SWITCH", true), "on");
  EXPECT_EQ(build_config::developmentSwitch("VANTRELLE_TEST_SWITCH", false), "");
  qunsetenv("VANTRELLE_TEST_SWITCH");
  EXPECT_EQ(build_config::developmentSwitch("VANTRELLE_TEST_SWITCH", true), "");
  EXPECT_TRUE(build_config::kDevelopmentSwitches) << "a build with tests takes them";
}

// Every variable of the program's own is read through serviceOverride or developmentSwitch; a
// direct read would work in a shipped build too.
TEST(DevelopmentSwitches, NoDirectReadsOfTheProgramsVariables) {
  const QString root = QDir(qEnvironmentVariable("VANTRELLE_TEST_DATA")).absoluteFilePath("../..");
  static const QRegularExpression direct(
      QStringLiteral(R"((getenv|qgetenv|qEnvironmentVariable\w*)\(\s*"VANTRELLE_)"));
  QStringList found;
  for (const char* area : {"app", "shell", "core_lib", "platform", "engine"}) {
    QDirIterator it(QDir(root).filePath(area), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains("/core_lib/fake/")) continue;  // the test core, never shipped
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
      const QString text = QString::fromUtf8(f.readAll());
      if (direct.match(text).hasMatch()) found << QDir(root).relativeFilePath(path);
    }
  }
  EXPECT_TRUE(found.isEmpty()) << found.join(", ").toStdString();
}
