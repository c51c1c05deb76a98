/*
 * Answers modelNow() from a replaceable function in a function-local static, or from the system
 * clock while it is empty.
 */
#include "model/clock.h"

namespace {
std::function<QDateTime()>& testClock() {
  static std::function<QDateTime()> now;
  return now;
}
}  // namespace

QDateTime modelNow() { return testClock() ? testClock()() : QDateTime::currentDateTime(); }

void setModelClockForTesting(std::function<QDateTime()> now) { testClock() = std::move(now); }
