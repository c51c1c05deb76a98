// Detached work on the UI loop. Every detached task ends in the one root handler, which hands an
// escaped error to the crash-report layer (when installed) and logs it; the event loop goes on.
//
// Every coroutine of the project keeps two kinds of temporary out of a co_await expression, as
// the awaited value or as an argument: aggregates (a braced struct such as an awaiter
// `Wait{state}`, an options struct) and lambdas, whenever they hold something with a destructor.
// GCC 12 destroys such a temporary twice, which drops a reference or frees a string still in use.
// Name it first: `Wait wait{state}; co_await wait;`, `auto t = f(std::move(options)); co_await
// std::move(t);`. Temporaries built by a constructor (QString, QByteArray, a task) are destroyed
// once and may stay in the expression, as may aggregates with nothing to destroy (`SetOptions{true}`).
// A braced list there (`f({a, b})`) does not compile with GCC 12.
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
