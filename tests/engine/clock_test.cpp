#include "engine/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace engine;

TEST(Clock, TheTestClockMadeLastAnswersAndEachEndsInAnyOrder) {
  const QDateTime nine(QDate(2026, 1, 5), QTime(9, 0)), ten(QDate(2026, 1, 5), QTime(10, 0));
  const std::int64_t steadyBefore = monotonicMs();
  auto first = std::make_unique<TestClock>([&] { return nine; }, [] { return std::int64_t{5}; });
  EXPECT_EQ(wallNow(), nine);
  EXPECT_EQ(monotonicMs(), 5);
  // A clock with only a wall reading leaves the steady one to the clock behind it.
  auto second = std::make_unique<TestClock>([&] { return ten; });
  EXPECT_EQ(wallNow(), ten);
  EXPECT_EQ(monotonicMs(), 5);
  first.reset();
  EXPECT_EQ(wallNow(), ten);
  EXPECT_GE(monotonicMs(), steadyBefore);
  second.reset();
  EXPECT_LE(std::abs(wallNow().msecsTo(QDateTime::currentDateTime())), 1000);
}
