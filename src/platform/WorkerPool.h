// A bounded pool of worker threads. Work beyond the number of workers waits
// in order until a worker is free. Threads start on demand.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::platform {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxWorkers);
  ~WorkerPool();  // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> work);
  // Blocks until no work is queued or running.
  void waitIdle();

 private:
  void run();

  const std::size_t maxWorkers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idleWorkers_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane::platform
