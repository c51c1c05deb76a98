// Helpers for running the event loop from a test until a condition holds or a coroutine ends.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace testing_support {

// Processes events until pred() is true or the timeout passes; returns pred().
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

inline void spin(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs a task to completion on the current loop (tests only: production code never blocks).
template <typename T>
T runTask(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }

inline QString artifactsDir() {
  const char* dir = std::getenv("VANTRELLE_ARTIFACTS");
  return dir ? QString::fromLocal8Bit(dir) : QStringLiteral(".");
}

}  // namespace testing_support
