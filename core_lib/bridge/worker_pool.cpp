/*
 * Runs posted jobs on detached threads that share one queue, one idle count and one thread count
 * under a single mutex. Posting either wakes a waiting thread or starts another, up to the limit,
 * and each thread takes jobs from the front. A thread leaves after a long idle wait or when the
 * pool stops.
 */
#include "bridge/worker_pool.h"

#include <chrono>

namespace core::bridge {

WorkerPool::WorkerPool(std::size_t coreThreads, std::size_t maxThreads)
    : coreThreads_(coreThreads), maxThreads_(maxThreads) {}

WorkerPool::~WorkerPool() { shutdown(); }

WorkerPool& WorkerPool::instance() {
  static WorkerPool* pool = new WorkerPool;  // never destroyed: workers may still be running at exit
  return *pool;
}

void WorkerPool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // A woken worker stays in idle_ until it retakes the mutex, so the whole queue is compared: one
  // idle worker with two jobs queued starts another thread.
  if (idle_ >= jobs_.size() || threads_ >= maxThreads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  std::thread([this] { run(); }).detach();
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty() && !stopping_) {
      ++idle_;
      bool woke = wake_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke && threads_ > coreThreads_) {
        --threads_;
        return;
      }
    }
    if (jobs_.empty()) break;  // stopping with nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // Destroys what the job captured while the mutex is free, so a destructor that posts cannot
    // deadlock.
    job = nullptr;
    lock.lock();
  }
  --threads_;
  allGone_.notify_all();
}

void WorkerPool::shutdown() {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  jobs_.clear();
  wake_.notify_all();
  // Busy workers are not waited for: their operations may never return.
  allGone_.wait_for(lock, std::chrono::milliseconds(200), [this] { return threads_ == 0; });
}

}  // namespace core::bridge
