// WorkerPool: one mutex, a round counter that wakes the workers and a count
// of running tasks that wakes the caller.
#include "cli/worker_pool.h"

namespace zelkcrypt::cli {

WorkerPool::WorkerPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

WorkerPool::~WorkerPool() {
  // The round in flight uses the caller's data: it ends before the threads.
  Wait();
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Start(std::size_t count, Task task) {
  {
    const std::lock_guard lock(mutex_);
    task_ = std::move(task);
    count_ = count < threads_.size() ? count : threads_.size();
    running_ = count_;
    ++round_;
  }
  start_.notify_all();
}

void WorkerPool::Wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
}

void WorkerPool::Loop(std::size_t index) {
  std::uint64_t seen = 0;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return round_ != seen || stop_; });
      if (round_ == seen) return;  // stopped, with no round left to run
      seen = round_;
      if (index >= count_) continue;
      task = task_;
    }
    task(index);
    const std::lock_guard lock(mutex_);
    if (--running_ == 0) done_.notify_all();
  }
}

}  // namespace zelkcrypt::cli
