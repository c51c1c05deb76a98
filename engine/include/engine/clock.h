// The program's one clock: the wall time for "now" and a steady millisecond count for intervals
// and deadlines. Tests that move time put a TestClock in front of it.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>

namespace engine {

QDateTime wallNow();
// Steady milliseconds from an arbitrary start; only differences mean anything.
std::int64_t monotonicMs();

// While alive, the clock reads these instead (an empty one leaves that reading to the clock
// behind it). The one made last answers; each may end in any order.
class TestClock {
 public:
  explicit TestClock(std::function<QDateTime()> wall, std::function<std::int64_t()> monotonic = {});
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

 private:
  friend QDateTime wallNow();
  friend std::int64_t monotonicMs();
  std::function<QDateTime()> wall_;
  std::function<std::int64_t()> monotonic_;
};

}  // namespace engine
