// One running copy per user: a later start reaches the first and ends.
#include "single_instance.h"

#include "test_loop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using shell::SingleInstance;
using testing_support::waitUntil;

TEST(SingleInstance, ALaterStartAsksTheRunningCopyForwardAndDoesNotRun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int activations = 0;
  auto first = std::make_unique<SingleInstance>(dir.path());
  first->onActivate([&] { ++activations; });
  ASSERT_TRUE(first->claim());
  const auto perms = std::filesystem::status(first->socketPath().toStdString()).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  for (int start = 1; start <= 2; ++start) {
    SingleInstance later(dir.path());
    EXPECT_FALSE(later.claim()) << "start " << start << " ran beside the first";
    EXPECT_TRUE(waitUntil([&] { return activations == start; }, 3000));
  }

  // A copy that is gone leaves nothing that stops the next one.
  first.reset();
  SingleInstance next(dir.path());
  EXPECT_TRUE(next.claim());
}

// Both copies would open the same per-user databases, so another display does not make room.
TEST(SingleInstance, AStartOnAnotherDisplayStillReachesTheRunningCopy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", ":71");
  int activations = 0;
  SingleInstance first(dir.path());
  first.onActivate([&] { ++activations; });
  ASSERT_TRUE(first.claim());
  qputenv("DISPLAY", ":72");
  SingleInstance other(dir.path());
  EXPECT_FALSE(other.claim()) << "a copy on another display ran beside the first";
  EXPECT_TRUE(waitUntil([&] { return activations == 1; }, 3000));
  if (display.isNull())
    qunsetenv("DISPLAY");
  else
    qputenv("DISPLAY", display);
}

TEST(SingleInstance, ALockLeftByACopyThatDiedIsTakenOver) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A copy that took the lock and died without giving it back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* held = new QLockFile(QDir(dir.path()).filePath(shell::instanceName() + ".lock"));
    _exit(held->tryLock(0) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(shell::instanceName() + ".lock")));
  QFile stale(QDir(dir.path()).filePath(shell::instanceName() + ".socket"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();

  SingleInstance next(dir.path());
  EXPECT_TRUE(next.claim());
}
