/*
 * Runs queued functions on threads that submit() starts as needed and the destructor joins. One
 * mutex guards the queue and the counters. run() gives it up while work executes, so work may call
 * submit() itself, but waitIdle() called from inside work would wait for itself.
 */
#include "platform/WorkerPool.h"

namespace corvane::platform {

WorkerPool::WorkerPool(std::size_t maxWorkers) : maxWorkers_(maxWorkers ? maxWorkers : 1) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void WorkerPool::submit(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // Idle workers may already have been woken for earlier work, so grow
  // whenever more work waits than workers are idle.
  if (queue_.size() > idleWorkers_ && workers_.size() < maxWorkers_)
    workers_.emplace_back([this] { run(); });
  wake_.notify_one();
}

void WorkerPool::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // A woken worker still counts as idle until it gets here with the lock.
    --idleWorkers_;
    if (queue_.empty()) return;  // stopping
    auto work = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    // An exception that leaves work() terminates the process.
    work();
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

}  // namespace corvane::platform
