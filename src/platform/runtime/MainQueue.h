// The main queue: tasks posted here run one after another, in order, on one
// thread. Before the tray application's event loop exists, a plain thread
// plays that part.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane::platform {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  virtual void post(std::function<void()> task) = 0;
};

class ThreadMainQueue final : public MainQueue {
 public:
  ThreadMainQueue();
  ~ThreadMainQueue() override;  // runs what is queued, then joins
  ThreadMainQueue(const ThreadMainQueue&) = delete;
  ThreadMainQueue& operator=(const ThreadMainQueue&) = delete;

  void post(std::function<void()> task) override;
  // Blocks until every task posted before the call has run.
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_task_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The process's main queue: a ThreadMainQueue until the tray application
// installs its event loop's queue (once, before anything is posted).
MainQueue& mainQueue();
void installMainQueue(MainQueue& queue);

}  // namespace corvane::platform
