/*
 * Runs coroutines that nobody awaits and gives their exceptions one place to go. spawn() wraps a
 * task in guarded(), which awaits it and passes whatever it throws to reportUncaught(). That logs
 * the error first and then calls the handler installed through setUncaughtHandler(), if there is
 * one.
 */
#include "engine/task.h"

#include <QDebug>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <memory>

namespace engine {
namespace {
UncaughtHandler& handlerSlot() {
  static UncaughtHandler handler;
  return handler;
}

// Takes both arguments by value, since its frame can outlive the call to spawn().
QCoro::Task<void> guarded(QCoro::Task<void> task, std::string where) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportUncaught(std::current_exception(), where);
  }
}
}  // namespace

UncaughtHandler setUncaughtHandler(UncaughtHandler handler) {
  // The old handler is handed back, so a caller can restore it later.
  auto previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

std::string describeException(std::exception_ptr error) {
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "non-standard exception";
  }
}

void reportUncaught(std::exception_ptr error, const std::string& where) {
  qWarning().noquote() << "Uncaught error in" << QString::fromStdString(where) << ":"
                       << QString::fromStdString(describeException(error));
  if (auto& h = handlerSlot()) h(error, where);
}

void spawn(QCoro::Task<void> task, std::string where) {
  // A dropped task keeps running; its frame is freed when it finishes.
  [[maybe_unused]] auto detached = guarded(std::move(task), std::move(where));
}

QCoro::Task<void> delay(int ms) {
  // Lives in the coroutine frame, so it lasts through the wait.
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

}  // namespace engine
