#include "engine/change_notifier.h"
#include "engine/stream.h"
#include "engine/task.h"

#include <gtest/gtest.h>

#include "test_loop.h"

#include <vector>

using namespace engine;
using testing_support::waitUntil;

TEST(Stream, BuffersUntilListenedAndDeliversInOrder) {
  StreamController<int> c;
  c.add(1);
  c.add(2);
  std::vector<int> got;
  bool done = false;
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
  v.setValue(1);
  v.setValue(2);
  EXPECT_EQ(calls, 1);
}

TEST(Spawn, EscapedErrorReachesRootHandlerAndLoopGoesOn) {
  std::string seen;
  auto previous = setUncaughtHandler([&](std::exception_ptr e, const std::string&) { seen = describeException(e); });
  spawn([]() -> QCoro::Task<void> {
    co_await delay(5);
    throw std::runtime_error("late failure");
  }());
  ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, "late failure");
  setUncaughtHandler(previous);
}

TEST(RunTask, RethrowsTheTasksError) {
  auto failing = []() -> QCoro::Task<int> {
    co_await delay(1);
    throw std::runtime_error("inside");
  };
  EXPECT_THROW(testing_support::runTask(failing()), std::runtime_error);
}
