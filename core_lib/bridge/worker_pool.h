// The core's worker threads for asynchronous and streaming calls. It grows when every worker is
// busy (an operation may block for long), and idle extra workers leave after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace core::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t coreThreads = 4, std::size_t maxThreads = 64);
  ~WorkerPool();

  void post(std::function<void()> job);
  // Stops taking jobs; waits for idle workers, leaves busy ones to finish on their own.
  void shutdown();

  static WorkerPool& instance();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t coreThreads_, maxThreads_;
  std::size_t threads_ = 0, idle_ = 0;
  bool stopping_ = false;
  std::condition_variable allGone_;
};

}  // namespace core::bridge
