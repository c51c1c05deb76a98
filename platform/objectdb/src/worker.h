// The database thread: runs posted jobs one after the other until stopped.
#pragma once

#include "objectdb/database.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace objectdb::detail {

class ThreadWorker final : public Worker {
 public:
  ThreadWorker();
  ~ThreadWorker() override;
  bool post(std::function<void()> job) override;
  // Takes no more jobs, lets the queued ones finish and joins the thread.
  void stop();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace objectdb::detail
