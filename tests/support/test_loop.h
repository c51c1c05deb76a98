// Helpers for running the event loop from a test until a condition holds or a coroutine ends.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>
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
    // A deleteLater() made straight from the test (a QTest click does not count as an event
    // level) waits for an event loop that tests never run: delete it here as that loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

inline void spin(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error) {
  try {
    out->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
}
inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
}
}  // namespace detail

// Runs a task to completion on the current loop and rethrows its error (tests only: production
// code never blocks).
template <typename T>
T runTask(QCoro::Task<T> task) {
  std::optional<T> out;
  std::exception_ptr error;
  QCoro::waitFor(detail::capture(std::move(task), &out, &error));
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}
inline void runTask(QCoro::Task<void> task) {
  std::exception_ptr error;
  QCoro::waitFor(detail::captureVoid(std::move(task), &error));
  if (error) std::rethrow_exception(error);
}

inline QString artifactsDir() {
  const char* dir = std::getenv("VANTRELLE_ARTIFACTS");
  return dir ? QString::fromLocal8Bit(dir) : QStringLiteral(".");
}

}  // namespace testing_support
