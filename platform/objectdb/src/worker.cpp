/*
 * Runs queued jobs in order on one thread, and hands coroutines back to the UI event loop.
 */
#include "worker.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace objectdb::detail {

// The thread starts at once, so thread_ must stay the last member, after everything run() uses.
ThreadWorker::ThreadWorker() : thread_([this] { run(); }) {}

ThreadWorker::~ThreadWorker() { stop(); }

bool ThreadWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void ThreadWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // A thread cannot join itself, so a stop from within a job only sets the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ThreadWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Reached with no jobs only when stopping, after the queue has drained.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void resumeOnUi(std::coroutine_handle<> h) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

}  // namespace objectdb::detail
