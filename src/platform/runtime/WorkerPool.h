// A bounded pool of worker threads. Work beyond the number of workers waits
// in order until a worker is free. Threads start on demand and, when the pool
// is given an idle limit, stop again after waiting that long for work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvane::platform {

class WorkerPool {
 public:
  struct Options {
    // A worker that has waited this long for work ends; none: workers stay.
    std::optional<std::chrono::milliseconds> idleLimit;
    // Runs on a worker that ends for idleness, as its last act (outside the
    // pool's lock).
    std::function<void()> onIdleStop;
  };
  explicit WorkerPool(std::size_t maxWorkers);
  WorkerPool(std::size_t maxWorkers, Options options);
  ~WorkerPool();  // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> work);
  // Blocks until no work is queued or running.
  void waitIdle();
  // Threads that currently exist.
  std::size_t workerCount();

 private:
  void run(std::list<std::thread>::iterator self);
  void joinEnded();

  const std::size_t maxWorkers_;
  const Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> workers_;
  std::vector<std::thread> ended_;  // workers that stopped for idleness, to be joined
  std::size_t idleWorkers_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane::platform
