/*
 * Checks the engine's asynchronous building blocks: streams, change notifiers, spawned tasks,
 * one-time events and shared results. The tests set work going and then run the event loop through
 * waitUntil, spin or runTask until the outcome is there; several also check that nothing arrived
 * earlier. The last part passes values that record their own construction and destruction through
 * co_await expressions, and checks that each is destroyed exactly once.
 */
#include "engine/change_notifier.h"
#include "engine/once_event.h"
#include "engine/shared_result.h"
#include "engine/stream.h"
#include "engine/task.h"

#include <gtest/gtest.h>

#include "test_loop.h"

#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace engine;
using testing_support::waitUntil;

TEST(Stream, BuffersUntilListenedAndDeliversInOrder) {
  StreamController<int> c;
  c.add(1);
  c.add(2);
  std::vector<int> got;
  bool done = false;
  // The empty second argument leaves out the error callback; the third runs when the stream is
  // closed.
  auto sub = c.stream().listen([&](int v) { got.push_back(v); }, {}, [&] { done = true; });
  EXPECT_TRUE(got.empty()) << "buffered items must not arrive inside listen()";
  c.add(3);
  c.close();
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(Stream, ErrorEndsStreamAndCancelReachesSourceOnce) {
  {
    StreamController<int> c;
    std::vector<int> got;
    bool failed = false;
    auto sub = c.stream().listen([&](int v) { got.push_back(v); }, [&](std::exception_ptr) { failed = true; });
    c.add(1);
    c.addError(StreamError("boom"));
    c.add(2);
    ASSERT_TRUE(waitUntil([&] { return failed; }));
    // Gives the 2 added after the error time to arrive. Without this the check below could pass
    // merely because the loop had not run long enough.
    testing_support::spin(20);
    EXPECT_EQ(got, std::vector<int>{1});
  }
  {
    StreamController<int> c;
    int cancels = 0;
    c.setOnCancel([&] { ++cancels; });
    std::vector<int> got;
    auto sub = c.stream().listen([&](int v) { got.push_back(v); });
    c.add(1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    sub.cancel();
    // Cancelling again must not call the source's hook again, so the count stays at 1.
    sub.cancel();
    c.add(2);
    testing_support::spin(20);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(got.size(), 1u);
  }
}

TEST(Stream, SecondListenIsRefused) {
  StreamController<int> c;
  auto s = c.stream();
  auto sub = s.listen([](int) {});
  EXPECT_THROW(s.listen([](int) {}), StreamError);
}

QCoro::Task<std::vector<int>> pullAll(Stream<int> s) {
  std::vector<int> out;
  while (auto v = co_await s.next()) out.push_back(*v);
  co_return out;
}

TEST(Stream, PullWithNext) {
  StreamController<int> c;
  c.add(1);
  // The three items reach the puller in different ways: 1 is buffered before the task exists, 2 is
  // added once it has been created, and 3 comes from a timer while the loop runs.
  auto task = pullAll(c.stream());
  c.add(2);
  QTimer::singleShot(10, [c]() mutable {
    c.add(3);
    c.close();
  });
  EXPECT_EQ(testing_support::runTask(std::move(task)), (std::vector<int>{1, 2, 3}));
}

TEST(ChangeNotifier, ListenerMayRemoveItselfWhileNotified) {
  ChangeNotifier n;
  int a = 0, b = 0;
  ChangeNotifier::ListenerId ida = 0;
  // The listener captures ida by reference because the id is known only after addListener has
  // returned. Its removal during the first round must not make that round skip the second
  // listener, hence a is 1 and b is 2 after two rounds.
  ida = n.addListener([&] {
    ++a;
    n.removeListener(ida);
  });
  n.addListener([&] { ++b; });
  n.notifyListeners();
  n.notifyListeners();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  ValueNotifier<int> v(1);
  int calls = 0;
  ListenerGuard g(v, [&] { ++calls; });
  // Setting the value it already holds notifies nobody; only the change from 1 to 2 is counted.
  v.setValue(1);
  v.setValue(2);
  EXPECT_EQ(calls, 1);
}

TEST(Spawn, EscapedErrorReachesRootHandlerAndLoopGoesOn) {
  std::string seen;
  auto previous = setUncaughtHandler([&](std::exception_ptr e, const std::string&) { seen = describeException(e); });
  // The delay lets spawn() return before the throw, so no caller is left to catch the error. The
  // lambda object is gone by then as well, which is harmless because it captures nothing.
  spawn([]() -> QCoro::Task<void> {
    co_await delay(5);
    throw std::runtime_error("late failure");
  }());
  ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, "late failure");
  setUncaughtHandler(previous);
}

// Timers that fire only when the test fires them.
struct ManualTimers {
  std::vector<std::function<void()>> started;
  // Ignores the duration and keeps the callback. Ids start at 1 while positions start at 0, so
  // timer 1 is started[0].
  int startTimer(int, std::function<void()> fn) {
    started.push_back(std::move(fn));
    return int(started.size());
  }
};

// Holds references to the timers and the result slot across its suspension, so both have to
// outlive the wait.
QCoro::Task<void> waitAtMost(std::shared_ptr<OnceEvent> e, ManualTimers& timers, std::optional<bool>* inTime) {
  auto waiting = waitFor(std::move(e), 100, timers);
  *inTime = co_await std::move(waiting);
}

TEST(OnceEvent, ATimedWaitSaysWhetherTheEventCameBeforeTheTimer) {
  for (const bool eventFirst : {true, false}) {
    auto e = std::make_shared<OnceEvent>();
    ManualTimers timers;
    std::optional<bool> inTime;
    spawn(waitAtMost(e, timers, &inTime));
    // No loop has run yet: spawn() itself carries the task as far as its wait, so the timer is
    // already started.
    ASSERT_EQ(timers.started.size(), 1u);
    // Tests that there is no answer yet, which is different from an answer of false.
    EXPECT_FALSE(inTime);
    if (eventFirst)
      e->set();
    else
      timers.started[0]();
    ASSERT_TRUE(waitUntil([&] { return inTime.has_value(); }));
    EXPECT_EQ(*inTime, eventFirst);
    // The later of the two finds the wait over.
    if (eventFirst)
      timers.started[0]();
    else
      e->set();
    EXPECT_EQ(*inTime, eventFirst);
  }
}

// Counts its own starts, so a test can tell a shared run from a repeated one.
QCoro::Task<int> answerWhenOpen(std::shared_ptr<OnceEvent> gate, int* runs) {
  ++*runs;
  auto opening = waitFor(std::move(gate));
  co_await opening;
  co_return 42;
}

QCoro::Task<void> awaitShared(std::shared_ptr<SharedResult<int>> result, std::vector<int>* got) {
  auto waiting = result->wait();
  got->push_back(co_await waiting);
}

TEST(SharedResult, WaitersBeforeAndAfterTheEndGetTheOneOutcome) {
  auto gate = std::make_shared<OnceEvent>();
  int runs = 0;
  auto result = SharedResult<int>::start(answerWhenOpen(gate, &runs));
  std::vector<int> got;
  spawn(awaitShared(result, &got));
  spawn(awaitShared(result, &got));
  EXPECT_TRUE(got.empty());
  gate->set();
  ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
  // This waiter comes after the end and must get the stored 42; the run count below shows that the
  // task was not started again.
  spawn(awaitShared(result, &got));
  ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(got, (std::vector<int>{42, 42, 42}));
  EXPECT_EQ(runs, 1);
}

TEST(RunTask, RethrowsTheTasksError) {
  auto failing = []() -> QCoro::Task<int> {
    // Suspending first means that the throw happens while the loop runs, so the error has to
    // travel back through the task to the caller of runTask.
    co_await delay(1);
    throw std::runtime_error("inside");
  };
  EXPECT_THROW(testing_support::runTask(failing()), std::runtime_error);
}

// A value that keeps a record of its lives: a copy or a move starts one, a destruction ends one, and
// the destruction of a value that is not alive is a fault. Its text is what a double destruction
// would free while in use.
struct Counted {
  // Keyed by address, with duplicates allowed. If a value is built where an earlier one was never
  // ended, the address is in twice, one destruction removes one entry, and the other still shows
  // the loss.
  static inline std::multiset<const Counted*> alive;
  static inline int faults = 0;
  QString text = QStringLiteral("kept");
  Counted() { alive.insert(this); }
  Counted(const Counted& o) : text(o.text) { alive.insert(this); }
  // Copies the text instead of taking it, so a moved-from value keeps its text as well.
  Counted(Counted&& o) noexcept : text(o.text) { alive.insert(this); }
  ~Counted() {
    auto it = alive.find(this);
    if (it == alive.end()) {
      ++faults;
    } else {
      // Erases through the iterator to remove a single entry; erasing by address would drop
      // duplicates too.
      alive.erase(it);
    }
  }
};
struct CountedOptions {  // an aggregate: no constructor of its own
  Counted counted;
};
struct CountedAwaiter {  // an aggregate awaiter that suspends until the loop resumes it
  Counted counted;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // The handle is resumed later from the event loop, not inside await_suspend, so the coroutine
    // really is suspended in between.
    QTimer::singleShot(1, [h] { h.resume(); });
  }
  // Reads the member after the resumption, so the awaiter must still be alive at that point.
  int await_resume() const noexcept { return int(counted.text.size()); }
};

QCoro::Task<int> sizeByValue(Counted c) {
  co_await delay(1);
  co_return int(c.text.size());
}
QCoro::Task<int> sizeByReference(const Counted& c) {
  // The size is taken before the suspension, so the reference is not needed after it.
  const int n = int(c.text.size());
  co_await delay(1);
  co_return n;
}
QCoro::Task<int> sizeOfOptions(CountedOptions o) {
  co_await delay(1);
  co_return int(o.counted.text.size());
}
// Calls the function only after the delay, so whatever it captured has to live on in this
// coroutine's parameter.
QCoro::Task<int> sizeFrom(std::function<int()> measure) {
  co_await delay(1);
  co_return measure();
}

// What the note on awaited temporaries allows in a co_await expression, and the named forms it asks
// for in place of an aggregate or a lambda.
QCoro::Task<int> temporaryByValue() { co_return co_await sizeByValue(Counted()); }
// The temporary lives until the whole co_await expression ends, which covers the callee's
// suspension.
QCoro::Task<int> temporaryByReference() { co_return co_await sizeByReference(Counted()); }
QCoro::Task<int> namedOptions() {
  CountedOptions options{Counted()};
  auto sizing = sizeOfOptions(std::move(options));
  co_return co_await std::move(sizing);
}
QCoro::Task<int> namedAwaiter() {
  CountedAwaiter waiting{Counted()};
  co_return co_await waiting;
}
QCoro::Task<int> namedLambda() {
  // The captured value is moved along with the lambda into the std::function parameter. Each
  // object made on the way enters the record and has to leave it.
  auto measure = [c = Counted()] { return int(c.text.size()); };
  auto sizing = sizeFrom(std::move(measure));
  co_return co_await std::move(sizing);
}

TEST(AwaitedTemporaries, EachValueIsDestroyedOnce) {
  // Holds plain function pointers, so building the table starts no task; each form runs only after
  // the record is reset.
  const struct {
    const char* form;
    QCoro::Task<int> (*run)();
  } forms[] = {
      {"a temporary with a constructor, by value", temporaryByValue},
      {"a temporary with a constructor, by reference", temporaryByReference},
      {"an aggregate named first", namedOptions},
      {"an aggregate awaiter named first", namedAwaiter},
      {"a lambda named first", namedLambda},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    // The record is static and shared by all the forms, so it is cleared for each one.
    Counted::alive.clear();
    Counted::faults = 0;
    // The 4 is the length of "kept". The task is a temporary of this statement, so its coroutine
    // frame is gone before the next two lines look at the record.
    EXPECT_EQ(testing_support::runTask(f.run()), 4);
    EXPECT_EQ(Counted::faults, 0) << "a value was destroyed twice";
    EXPECT_TRUE(Counted::alive.empty()) << "a value was never destroyed";
  }
}
