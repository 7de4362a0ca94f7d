/*
 * Runs posted tasks in order on one thread and gives the process a single current queue. Posting
 * adds a task under the mutex and wakes the thread, which takes tasks from the front until it is
 * stopping and none is left.
 */
#include "platform/runtime/MainQueue.h"

#include <atomic>

namespace corvane::platform {

// The thread is the last member declared, so the mutex, conditions and flags exist before run()
// uses them.
ThreadMainQueue::ThreadMainQueue() : thread_([this] { run(); }) {}

ThreadMainQueue::~ThreadMainQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ThreadMainQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadMainQueue::drain() {
  std::unique_lock lock(mutex_);
  // A task must not call this: its own running_task_ flag would keep it waiting forever.
  idle_.wait(lock, [this] { return tasks_.empty() && !running_task_; });
}

void ThreadMainQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    running_task_ = true;
    // Given up during the task, so that the task can itself post more.
    lock.unlock();
    task();
    lock.lock();
    running_task_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

namespace {
std::atomic<MainQueue*>& installedQueue() {
  static std::atomic<MainQueue*> queue{nullptr};
  return queue;
}
}  // namespace

MainQueue& mainQueue() {
  if (auto* queue = installedQueue().load()) return *queue;
  static auto* fallback = new ThreadMainQueue;  // never destroyed
  MainQueue* expected = nullptr;
  // If another queue was installed meanwhile, the exchange fails and that one is returned.
  installedQueue().compare_exchange_strong(expected, fallback);
  return *installedQueue().load();
}

void installMainQueue(MainQueue& queue) { installedQueue().store(&queue); }

}  // namespace corvane::platform
