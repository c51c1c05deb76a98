#include "engine/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace engine {

namespace {
// Test clocks, the one made last at the back; the count lets the program's own reads skip the lock.
std::atomic<int> overrides{0};
std::mutex& stackMutex() {
  static std::mutex m;
  return m;
}
std::vector<TestClock*>& stack() {
  static std::vector<TestClock*> s;
  return s;
}
// The reader of the test clock made last that has one; the lock guards the list only, so the
// reader runs outside it.
template <typename Reader>
Reader overriding(Reader TestClock::*reader) {
  std::lock_guard lock(stackMutex());
  for (auto it = stack().rbegin(); it != stack().rend(); ++it)
    if ((*it)->*reader) return (*it)->*reader;
  return {};
}

}  // namespace

QDateTime wallNow() {
  if (overrides.load(std::memory_order_acquire) > 0)
    if (auto read = overriding(&TestClock::wall_)) return read();
  return QDateTime::currentDateTime();
}

std::int64_t monotonicMs() {
  if (overrides.load(std::memory_order_acquire) > 0)
    if (auto read = overriding(&TestClock::monotonic_)) return read();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TestClock::TestClock(std::function<QDateTime()> wall, std::function<std::int64_t()> monotonic)
    : wall_(std::move(wall)), monotonic_(std::move(monotonic)) {
  std::lock_guard lock(stackMutex());
  stack().push_back(this);
  overrides.fetch_add(1, std::memory_order_release);
}

TestClock::~TestClock() {
  std::lock_guard lock(stackMutex());
  std::erase(stack(), this);
  overrides.fetch_sub(1, std::memory_order_release);
}

}  // namespace engine
