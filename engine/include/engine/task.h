// Detached work on the UI loop. Every detached task ends in the one root handler, which hands an
// escaped error to the crash-report layer (when installed) and logs it; the event loop goes on.
//
// Every coroutine of the project keeps temporaries out of a co_await expression: a task or
// awaiter made from arguments passed by value is named first (`auto t = f(text); co_await
// std::move(t);`, never `co_await f(QString(text))`). GCC 12 destroys temporaries of a co_await
// expression twice, which frees the awaited state early.
#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <string>

namespace engine {

using UncaughtHandler = std::function<void(std::exception_ptr, const std::string& where)>;

// Installs the handler that receives every error no caller caught. Returns the previous one.
UncaughtHandler setUncaughtHandler(UncaughtHandler handler);

// Reports an error that nothing caught: to the installed handler, else to the log.
void reportUncaught(std::exception_ptr error, const std::string& where);

// Text of an exception for logs and messages (what() for std::exception, a fixed text otherwise).
std::string describeException(std::exception_ptr error);

// Runs the task detached; an escaping error reaches reportUncaught.
void spawn(QCoro::Task<void> task, std::string where = "detached task");

// Suspends the coroutine for ms milliseconds on the UI loop.
QCoro::Task<void> delay(int ms);

}  // namespace engine
