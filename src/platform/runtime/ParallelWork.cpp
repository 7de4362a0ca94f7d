#include "platform/runtime/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <pthread.h>
#include <mutex>
#include <thread>

#include "platform/runtime/WorkerPool.h"

namespace corvane::platform {

namespace {

// Beyond this many threads the disk and the memory bus, not the processors,
// bound the work this pool is for (walking folders and hashing files).
constexpr std::size_t kMaxPoolThreads = 8;

WorkerPool* pool = nullptr;
std::once_flag poolMade;

// A child made by fork has none of the pool's threads, and its copy of the
// pool's lock and condition may stay held by threads that are not there: it
// starts a pool of its own.
void startAfresh() { pool = new WorkerPool(sharedPoolSize()); }

WorkerPool& sharedPool() {
  // Never destroyed: callers may outlive static objects.
  std::call_once(poolMade, [] {
    startAfresh();
    ::pthread_atfork(nullptr, nullptr, startAfresh);
  });
  return *pool;
}

// Shared by the caller and the pool tasks it queued; a task that starts after
// the caller has returned finds every piece taken and leaves at once.
struct Batch {
  Batch(std::size_t count, const std::function<void(std::size_t)>& work) : count(count), work(work) {}
  const std::size_t count;
  const std::function<void(std::size_t)>& work;  // valid while unfinished pieces remain
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;

  void takePieces() {
    for (std::size_t i = next++; i < count; i = next++) {
      work(i);
      std::lock_guard lock(mutex);
      if (++done == count) finished.notify_all();
    }
  }
};

}  // namespace

std::size_t sharedPoolSize() {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::min(hardware, kMaxPoolThreads);
}

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  auto batch = std::make_shared<Batch>(count, work);
  const std::size_t helpers = std::min(count - 1, sharedPoolSize());
  for (std::size_t i = 0; i < helpers; ++i) sharedPool().submit([batch] { batch->takePieces(); });
  batch->takePieces();
  std::unique_lock lock(batch->mutex);
  batch->finished.wait(lock, [&] { return batch->done == batch->count; });
}

}  // namespace corvane::platform
