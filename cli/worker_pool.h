// A fixed set of threads that run one task per round, each with its own
// index, so that a round costs two wake-ups rather than a thread each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelkcrypt::cli {

class WorkerPool {
 public:
  using Task = std::function<void(std::size_t worker)>;

  explicit WorkerPool(std::size_t workers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // The destructor lets a running round finish, then ends the threads.
  ~WorkerPool();

  // Start runs |task|(i) on worker i for every i below |count| (at most the
  // number of workers) and returns at once. |task| must not throw.
  void Start(std::size_t count, Task task);
  // Wait returns when every task of the round has returned.
  void Wait();

 private:
  void Loop(std::size_t index);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  Task task_;
  std::uint64_t round_ = 0;
  std::size_t count_ = 0;
  std::size_t running_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zelkcrypt::cli
