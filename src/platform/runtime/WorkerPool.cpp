#include "platform/runtime/WorkerPool.h"

namespace corvane::platform {

WorkerPool::WorkerPool(std::size_t maxWorkers) : WorkerPool(maxWorkers, Options{}) {}

WorkerPool::WorkerPool(std::size_t maxWorkers, Options options)
    : maxWorkers_(maxWorkers ? maxWorkers : 1), options_(std::move(options)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Workers only leave the list under the lock, and none does once stopping.
  for (auto& worker : workers_) worker.join();
  joinEnded();
}

void WorkerPool::joinEnded() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& thread : ended) thread.join();
}

void WorkerPool::submit(std::function<void()> work) {
  joinEnded();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Idle workers may already have been woken for earlier work, so grow
    // whenever more work waits than workers are idle.
    if (queue_.size() > idleWorkers_ && workers_.size() < maxWorkers_) {
      workers_.emplace_back();
      const auto self = std::prev(workers_.end());
      *self = std::thread([this, self] { run(self); });
    }
  }
  // After the lock is given up: a worker woken while it is held would only
  // wake to wait for it, and then need waking a second time.
  wake_.notify_one();
}

void WorkerPool::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

std::size_t WorkerPool::workerCount() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void WorkerPool::run(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    const auto ready = [this] { return stopping_ || !queue_.empty(); };
    bool woken = true;
    if (options_.idleLimit) woken = wake_.wait_for(lock, *options_.idleLimit, ready);
    else wake_.wait(lock, ready);
    --idleWorkers_;
    if (!woken) {
      // Nothing came for a while: this thread ends, and whoever submits next
      // (or the destructor) joins it.
      ended_.push_back(std::move(*self));
      workers_.erase(self);
      lock.unlock();
      if (options_.onIdleStop) options_.onIdleStop();
      return;
    }
    if (queue_.empty()) return;  // stopping
    auto work = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    work();
    work = nullptr;  // what the work captured goes now, not at the next item
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

}  // namespace corvane::platform
