// Runs a blocking core call on a thread of its own while the test's event loop keeps serving the
// in-process stand-in services, as the core's worker threads do in the program.
#pragma once

#include "test_loop.h"

#include <exception>
#include <future>
#include <thread>
#include <type_traits>

namespace testing_support {

template <typename F>
auto offThread(F&& fn, int timeoutMs = 20000) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto result = task.get_future();
  std::thread worker(std::move(task));
  const bool finished =
      waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutMs);
  worker.join();  // a hang shows as a test time-out rather than a detached thread
  (void)finished;
  return result.get();
}

}  // namespace testing_support
