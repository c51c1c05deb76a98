// Scripted stand-ins for what the scheduled-session views reach outside themselves: the two
// cloud watches, the state writes, the microphone prompt, the settings read, the live start and
// the backend requests, each recorded.
#pragma once

#include "components/upcoming/prepared_sessions.h"

#include "test_loop.h"

#include <engine/clock.h>
#include <engine/stream.h>
#include <engine/task.h>

#include <QByteArray>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace schedule_test {

// A task that finishes when the test opens its gate.
struct Gate {
  // A test opens the gate by hand; nothing here closes it again.
  bool open = false;
};
// Looks at the flag every 5 ms, so it needs a running event loop, and an already open gate
// finishes at once. The shared pointer is taken by value, which keeps the gate alive while this
// waits even if the test drops its own.
inline QCoro::Task<void> waitFor(std::shared_ptr<Gate> gate) {
  while (!gate->open) co_await engine::delay(5);
}

// The calls built below hold a pointer to this object, so it must stay in place and outlive each
// view that uses them. Inputs such as micAllowed are read when a call is made, so a test can
// change them between two presses.
struct Fakes {
  // Each watch adds one controller, so planned[0] feeds the first strip a test builds.
  std::vector<engine::StreamController<ScheduledSessions>> planned;
  std::vector<engine::StreamController<ScheduledSessions>> all;
  std::vector<QString> watchedUids;
  std::vector<ScheduledWatchErrors> watchErrors;  // one per watch, in the order they started
  std::vector<std::pair<QString, QString>> expired;  // uid, id
  bool expireFails = false;
  std::vector<std::tuple<QString, QString, QString>> launched;
  int prompts = 0;
  bool micAllowed = true;
  int settingsReads = 0;
  // Left empty, readSettings answers with nothing.
  std::optional<AppSettings> settings;
  std::vector<LaunchConfig> starts;
  std::shared_ptr<Gate> startGate;  // set: starts wait for it
  // Empty means a start that ended without a session id.
  std::optional<QString> startGives = QStringLiteral("live-1");
  bool startThrows = false;
  std::vector<QByteArray> created;
  std::vector<std::pair<QByteArray, QString>> updated;
  std::vector<QString> deleted;
  // Shared by create, update and delete. It stays in force until a test sets it to null again.
  std::exception_ptr backendFailure;
  std::optional<QString> token = QStringLiteral("proxy-token");
  int polls = 0;

  // Each call records its arguments before any waiting, then hands its answer by value to a static
  // coroutine. A test can therefore count a call as soon as it is made, and later changes to a
  // field do not alter an answer already on its way.
  PreparedSessionCalls calls() {
    PreparedSessionCalls c;
    c.watchPlanned = [this](const QString& uid, ScheduledWatchErrors onError) {
      watchedUids.push_back(uid);
      watchErrors.push_back(std::move(onError));
      planned.emplace_back();
      return planned.back().stream();
    };
    c.watchAll = [this](const QString& uid, ScheduledWatchErrors onError) {
      watchedUids.push_back(uid);
      watchErrors.push_back(std::move(onError));
      all.emplace_back();
      return all.back().stream();
    };
    c.expire = [this](QString uid, QString id) -> QCoro::Task<void> {
      expired.emplace_back(uid, id);
      return fail(expireFails, "permission denied");
    };
    c.markLaunched = [this](QString uid, QString doc, QString session) -> QCoro::Task<void> {
      launched.emplace_back(uid, doc, session);
      return fail(false, "");
    };
    c.promptMicrophone = [this](QWidget*) -> QCoro::Task<bool> {
      ++prompts;
      return answer(micAllowed);
    };
    c.readSettings = [this](ObjectDatabase) -> QCoro::Task<std::optional<AppSettings>> {
      ++settingsReads;
      return give(settings);
    };
    c.startSession = [this](QWidget*, LaunchConfigRef config, ObjectDatabase) {
      starts.push_back(*config);
      return started(startGate, startGives, startThrows);
    };
    c.createScheduled = [this](QByteArray body, QString) {
      created.push_back(body);
      return backend(backendFailure);
    };
    c.updateScheduled = [this](QByteArray body, QString id, QString) {
      updated.emplace_back(body, id);
      return backend(backendFailure);
    };
    c.deleteScheduled = [this](QString id, QString) {
      deleted.push_back(id);
      return backend(backendFailure);
    };
    c.account.proxyToken = [this] { return token; };
    c.pollNow = [this] { ++polls; };
    return c;
  }

  // The short delay makes the failure arrive through the event loop, after the caller has gone on,
  // as a refused write would.
  static QCoro::Task<void> fail(bool fails, std::string message) {
    co_await engine::delay(1);
    if (fails) throw std::runtime_error(message);
  }
  static QCoro::Task<bool> answer(bool value) {
    co_await engine::delay(1);
    co_return value;
  }
  static QCoro::Task<std::optional<AppSettings>> give(std::optional<AppSettings> value) {
    co_await engine::delay(1);
    co_return value;
  }
  static QCoro::Task<std::optional<QString>> started(std::shared_ptr<Gate> gate, std::optional<QString> id,
                                                     bool throws) {
    // The gate takes the place of the 1 ms delay. Without one, a start still takes a turn of the
    // loop.
    if (gate) {
      auto waiting = waitFor(gate);
      co_await std::move(waiting);
    } else {
      co_await engine::delay(1);
    }
    // Comes after the wait, so a gated start can fail late too; a failure wins over startGives.
    if (throws) throw std::runtime_error("pipeline failed");
    co_return id;
  }
  static QCoro::Task<void> backend(std::exception_ptr failure) {
    co_await engine::delay(1);
    // Rethrowing keeps the exception's own type, so the dialog can tell a BackendException from a
    // BackendTimeout. A null pointer must not be rethrown, hence the test.
    if (failure) std::rethrow_exception(failure);
  }
};

// Installs the fakes and a fixed clock for one test.
class Installed {
 public:
  // Installs for the whole process, so two of these should not overlap: the first to go would
  // remove the calls of the other.
  explicit Installed(Fakes& fakes) { setPreparedSessionCallsForTesting(fakes.calls()); }
  ~Installed() { setPreparedSessionCallsForTesting(std::nullopt); }
};

// A local wall time in the test's zone (TZ=America/New_York).
inline QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// An empty title becomes "Round " and the id, so session("gone", ...) is titled "Round gone". No
// start means a session without a booked time.
inline ScheduledSession session(QString id, std::optional<QDateTime> start, QString state = QStringLiteral("planned"),
                                QString title = {}) {
  ScheduledSession s;
  s.id = id;
  s.title = title.isEmpty() ? QStringLiteral("Round ") + id : title;
  s.startTime = start;
  s.state = state;
  s.source = QStringLiteral("desktop");
  return s;
}

}  // namespace schedule_test
